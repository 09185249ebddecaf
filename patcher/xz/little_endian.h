// Loads of the little-endian integers that .xz stores: CRCs, the backward
// size, and the words that the table-driven CRCs fold in.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace patcher::xz {

// The unsigned integer T stored least significant byte first at p.
template <typename T>
inline T loadLe(const uint8_t* p) {
  static_assert(std::is_unsigned_v<T>);
  T value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // One load; compilers do not merge the byte loop below into one.
    std::memcpy(&value, p, sizeof(T));
  } else {
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{p[i]} << (8 * i));
  }
  return value;
}

}  // namespace patcher::xz
