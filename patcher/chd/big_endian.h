// The byte order of every integer a CHD file stores: header fields, map
// entries, metadata tags, the lengths inside compressed hunks.
#pragma once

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

}  // namespace patcher::chd
