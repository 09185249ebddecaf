// What the POSIX file code shares between its common part (file_posix.cc)
// and the part that differs between Linux and the web build (file_linux.cc,
// file_web.cc): positional reads and writes, the rename that never replaces,
// and the program's own location.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

#include "patcher/status/status.h"

namespace patcher::platform {

// "OP PATH: strerror(err)".
Status osError(std::string_view op, std::string_view path, int err);

// A single read or write call is capped below 2 GiB, as Linux does anyway.
inline constexpr size_t kMaxTransfer = 1u << 30;

// All of `size` bytes moved by calls of `step(done, want)`, each moving up
// to `want` (at most kMaxTransfer) bytes from `done` bytes in and returning
// what ::read or ::write returns; an interrupted call is made again. Errors
// "OP PATH: CAUSE", and "EOF" where a read (`reading`) ends before.
Status transferAll(size_t size, bool reading, std::string_view op, std::string_view path,
                   const std::function<ssize_t(size_t done, size_t want)>& step);

}  // namespace patcher::platform
