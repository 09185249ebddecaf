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

// The largest valid LZMA2 dictionary-size property byte.
inline constexpr uint8_t kMaxDictSizeProperty = 40;

// The dictionary size that an LZMA2 property byte (at most
// kMaxDictSizeProperty) gives: 4 KiB to 4 GiB - 1, 2 or 3 times a power of
// two, the top value capped. The same byte in an .xz filter and a 7z coder.
uint32_t dictSizeFromProperty(uint8_t property);

// Parses a whole block header (its first byte is the size byte, its last four
// the CRC-32), checking its fields in the order they are laid out.
Result<BlockHeader> parseBlockHeader(std::span<const uint8_t> header);

}  // namespace patcher::xz
