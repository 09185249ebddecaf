// The header in front of each block's compressed data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "patcher/status/status.h"

namespace patcher::xz {

struct BlockHeader {
  std::optional<uint64_t> compressedSize;
  std::optional<uint64_t> uncompressedSize;
  uint32_t dictSize = 0;  // from the LZMA2 filter's properties
};

// Parses a whole block header (its first byte is the size byte, its last four
// the CRC-32), checking its fields in the order they are laid out.
Result<BlockHeader> parseBlockHeader(std::span<const uint8_t> header);

}  // namespace patcher::xz
