// CD-ROM Mode 1 sectors (ECMA-130): building a complete 2352-byte sector from
// its address and user data, and extracting the user data of a run of sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "patcher/platform/file.h"
#include "patcher/status.h"

namespace patcher::sector {

inline constexpr size_t RawSectorSize = 2352;
inline constexpr size_t UserDataSize = 2048;

// Fills all of `sector` with the Mode 1 sector for `lba` carrying the first
// 2048 bytes of `userData` (zero-filled when shorter). Allocates nothing.
void buildMode1Sector(int64_t lba, std::span<const uint8_t> userData,
                      std::span<uint8_t, RawSectorSize> sector);

// The user data (bytes 16..2063) of sectors firstLBA .. firstLBA+sectorCount-1
// of a raw track file, back to back, read with one positioned read.
Result<std::vector<uint8_t>> readUserSectors(platform::File& trackFile, int64_t firstLBA,
                                             int64_t sectorCount);

}  // namespace patcher::sector
