// File services around the patch run: a file's SHA-256 and size, a copy, and
// whether a path lies inside a folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace patcher::fileops {

struct FileDigest {
  std::string hexDigest;  // 64 lower-case hexadecimal characters
  int64_t byteCount = 0;
};

// A SHA-256 digest as 64 lower-case hexadecimal characters.
std::string hexText(const std::array<uint8_t, 32>& digest);

// Reads the whole file once, through a 1 MiB buffer. Errors are the file
// system's own ("open PATH: CAUSE", "read PATH: CAUSE").
Result<FileDigest> sha256File(const std::string& path,
                              platform::FileSystem& fs = platform::systemFileSystem());

// `dst` created new (mode 0666, narrowed by the umask; an error when anything
// already has that name, which is never replaced), then filled with `src`. A
// destination that was created stays on failure. The result of closing
// `dst` is the result of the copy.
Status copyFile(const std::string& src, const std::string& dst,
                platform::FileSystem& fs = platform::systemFileSystem());

// True when `path` is `dir` or lies below it, by the build's path rules.
// Texts only: nothing need exist, links are not followed; relative paths
// refer to the current directory. Any failure counts as false.
bool isSubPath(std::string_view path, std::string_view dir);

// The same under a named rule set, with relative paths taken against
// `workingDirectory`, so both rule sets can be checked on any host.
bool isSubPathPosix(std::string_view path, std::string_view dir, std::string_view workingDirectory);
bool isSubPathWindows(std::string_view path, std::string_view dir,
                      std::string_view workingDirectory);

}  // namespace patcher::fileops
