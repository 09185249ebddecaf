// Decoding of one .xz stream (LZMA2 filter) held whole in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::xz {

// The decoded bytes of all concatenated streams in `data`, or the first fault.
// Empty input decodes to nothing.
Result<std::vector<uint8_t>> decompressXZ(std::span<const uint8_t> data);

}  // namespace patcher::xz
