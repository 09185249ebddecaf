// A data track kept as the user data of its sectors only (an ISO, or a
// MODE1/2048 .bin): 2048 bytes a sector. Each sector is rebuilt into the
// raw Mode 1 sector the disc holds, with its address (LBA n is n + 150
// frames), EDC and parity, by the program's own sector builder. A sector
// depends only on its index, so any offset reads as cheaply as the next.
// The rebuilt track is the disc's only when every sector on the disc was a
// plain Mode 1 sector with correct error codes; the track's digest judges.
#pragma once

#include <cstdint>
#include <memory>

#include "patcher/fileops/track_source.h"
#include "patcher/platform/file.h"

namespace patcher::fileops {

// The raw track of `length` bytes (a whole number of 2352-byte sectors)
// rebuilt from `file`'s 2048-byte sectors. A file that ends before the
// track does is the read's own error.
std::unique_ptr<TrackSource> openUserDataSource(platform::File file, int64_t length);

}  // namespace patcher::fileops
