// How mkpatch reads a whole track: a chunk of whole sectors at a time.
#pragma once

#include <cstdint>

#include "patcher/sector/sector_codec.h"

namespace mkpatch {

// Sectors per chunk (about 1 MiB), and the chunk's bytes: a whole number of
// sectors, so that no sector is ever split between two chunks.
inline constexpr int64_t kChunkSectors = 448;
inline constexpr int64_t kRawSectorBytes = static_cast<int64_t>(patcher::sector::kRawSectorSize);
inline constexpr int64_t kChunkBytes = kChunkSectors * kRawSectorBytes;

}  // namespace mkpatch
