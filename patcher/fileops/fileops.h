// File services around the patch run: a file's SHA-256 and size, a copy, and
// whether a path lies inside a folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "patcher/status.h"

namespace patcher::fileops {

struct FileDigest {
  std::string hexDigest;  // 64 lower-case hexadecimal characters
  int64_t byteCount = 0;
};

// Reads the whole file once, through a 1 MiB buffer.
Result<FileDigest> sha256File(const std::string& path);

// `dst` created (mode 0666, narrowed by the umask) or emptied, then filled with `src`.
Status copyFile(const std::string& src, const std::string& dst);

// True when `path` is `dir` or lies below it, by the build's path rules.
bool isSubPath(std::string_view path, std::string_view dir);

}  // namespace patcher::fileops
