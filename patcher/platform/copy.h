// Copying file data inside the system, where it offers a copy of its own.
#pragma once

#include <string>

#include "patcher/platform/file.h"

namespace patcher::platform {

// Moves bytes from `src`'s position to `dst`'s position without passing them
// through the program, for as long as the kernel agrees; both positions then
// stand after the bytes moved. It stops quietly at the end of `src`, at the
// first refusal and at any error, so the caller finishes with plain reads and
// writes, which also report any real fault with its proper operation and path.
// Moves nothing on systems without such a copy.
void copyInKernel(File& src, File& dst);

// The system's own copy of a whole file, where it makes what the program's
// copy makes: `dst` created new (never replacing anything already there),
// holding exactly `src`'s bytes, an ordinary writable file whatever `src`'s
// attributes. On Windows this lets the file system copy on the server or by
// cloning blocks. False when the system did not copy (or on systems without
// such a copy), with nothing left at `dst` that this call made: the caller
// then copies itself into a file it creates new, and reports any fault
// (another file already at `dst` among them).
bool copyWholeFile(const std::string& src, const std::string& dst);

// The same for the `length` bytes of `src` from `srcOffset` on, without
// using or moving `src`'s position; `dst`'s position stands after the bytes
// moved. Returns how many bytes were moved (0 where the system has no such
// copy); the caller finishes the rest with positioned reads.
int64_t copyRangeInKernel(File& src, int64_t srcOffset, File& dst, int64_t length);

}  // namespace patcher::platform
