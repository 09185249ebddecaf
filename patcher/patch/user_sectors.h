// Reading the user data of a run of sectors from a raw track file: the base
// regions that the delta streams are applied to.
#pragma once

#include <cstdint>
#include <vector>

#include "patcher/fileops/track_source.h"
#include "patcher/platform/file.h"
#include "patcher/status/status.h"

namespace patcher::patch {

// The user data (bytes 16..2063) of sectors firstLBA .. firstLBA+sectorCount-1
// of a raw track, back to back, read with one positioned read.
// Errors: the read's own ("EOF" when the run passes the end of the file,
// "readat PATH: negative offset" for firstLBA < 0, even with no sectors);
// a negative count, or one whose buffers cannot be allocated, is refused.
Result<std::vector<uint8_t>> readUserSectors(fileops::TrackSource& track, int64_t firstLBA,
                                             int64_t sectorCount);
// The same from a whole track file.
Result<std::vector<uint8_t>> readUserSectors(platform::File& trackFile, int64_t firstLBA,
                                             int64_t sectorCount);

}  // namespace patcher::patch
