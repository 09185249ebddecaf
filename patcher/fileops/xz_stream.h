// Decoding of one .xz stream (LZMA2 filter) held whole in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "patcher/status.h"

namespace patcher::fileops {

// The decoded bytes of all concatenated streams in `data`, or the first fault.
// Empty input decodes to nothing.
Result<std::vector<uint8_t>> decompressXZ(std::span<const uint8_t> data);

}  // namespace patcher::fileops
