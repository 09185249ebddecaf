// The byte order of every integer a CHD file stores: header fields, map
// entries, metadata tags, the lengths inside compressed hunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace patcher::chd {

// The unsigned integer stored most significant byte first in `bytes`, which
// holds at most eight.
inline uint64_t loadBigEndian(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

// Stores the low `count` bytes of `value` most significant first at `out`.
inline void storeBigEndian(uint8_t* out, uint64_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
}

}  // namespace patcher::chd
