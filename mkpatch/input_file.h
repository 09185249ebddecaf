// The files mkpatch reads. Each must be a regular file (or a link to one):
// a pipe or a device reads as something other than what its size says, and
// a patch made from it would promise a track that does not exist. The size
// is always the opened file's own, and a file read twice must keep it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace mkpatch {

struct InputFile {
  patcher::platform::File file;
  int64_t bytes = 0;  // the opened file's size
};

// `option` names the input as the command line does ("-modified"). The path
// is looked at before it is opened, so that opening a pipe cannot block.
// Errors: the system's ("stat PATH: CAUSE", "open PATH: CAUSE") and
// "OPTION is not a regular file: PATH". Looked at and opened through `fs`.
patcher::Result<InputFile> openInput(
    std::string_view option, const std::string& path,
    patcher::platform::FileSystem& fs = patcher::platform::systemFileSystem());

// The same input opened again later in the run, which must still have the
// `bytes` it had then. Errors: openInput's and
// "OPTION changed size while mkpatch was running: PATH (N bytes, now M)".
patcher::Result<InputFile> reopenInput(
    std::string_view option, const std::string& path, int64_t bytes,
    patcher::platform::FileSystem& fs = patcher::platform::systemFileSystem());

// An input found with `now` bytes where it had `bytes` earlier in the run:
// "OPTION changed size while mkpatch was running: PATH (N bytes, now M)".
patcher::Status changedSize(std::string_view option, const std::string& path, int64_t bytes,
                            int64_t now);

}  // namespace mkpatch
