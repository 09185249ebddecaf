// A link to a folder, for tests of what the program does with paths that
// lead through one.
#pragma once

#include <string>

namespace patcher::test_support {

// Makes `link` a symbolic link to the folder `target` (both paths the
// program's own): on POSIX symlink; on Windows a symbolic link to a folder,
// and under Wine, which makes none, the host's own link (`ln -s`), which
// Wine follows as Windows follows a link. False when neither can be made.
bool makeFolderLink(const std::string& target, const std::string& link);

// Removes such a link, not what it leads to; false when it is still there.
bool removeFolderLink(const std::string& link);

}  // namespace patcher::test_support
