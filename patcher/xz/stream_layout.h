// The fixed parts of the .xz container around the blocks: the stream header
// and footer, and the stream padding between and after streams. Shared by the
// decoder, which reads streams front to back, and the size hint, which reads
// their indexes back to front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/xz/little_endian.h"

namespace patcher::xz {

// Header: magic (6), stream flags (2), CRC-32 of the flags (4).
// Footer: CRC-32 of the next 6 bytes (4), backward size (4), stream flags (2), magic (2).
inline constexpr size_t kStreamHeaderSize = 12;  // the footer's size too
inline constexpr uint8_t kHeaderMagicBytes[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
inline constexpr uint8_t kFooterMagicBytes[2] = {'Y', 'Z'};
inline constexpr size_t kFooterMagicOffset = 10;

// Whether the footer at `footer` ends in the footer magic.
inline bool hasFooterMagic(const uint8_t* footer) {
  return footer[kFooterMagicOffset] == kFooterMagicBytes[0] &&
         footer[kFooterMagicOffset + 1] == kFooterMagicBytes[1];
}

// The size of the index that the footer at `footer` states, in bytes.
inline uint64_t statedIndexSize(const uint8_t* footer) {
  return (uint64_t{loadLe<uint32_t>(footer + 4)} + 1) * 4;
}

// Stream padding comes in groups of four zero bytes.
inline constexpr size_t kPaddingGroup = 4;

// Whether the kPaddingGroup bytes at `p` are a group of padding.
inline bool isPaddingGroup(const uint8_t* p) { return (p[0] | p[1] | p[2] | p[3]) == 0; }

// The first position at or after `pos` that is not in a group of padding.
inline size_t skipPadding(std::span<const uint8_t> data, size_t pos) {
  while (data.size() - pos >= kPaddingGroup && isPaddingGroup(data.data() + pos)) {
    pos += kPaddingGroup;
  }
  return pos;
}

}  // namespace patcher::xz
