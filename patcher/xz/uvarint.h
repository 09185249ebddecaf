// The .xz variable-length integer: seven bits a byte, least significant
// first, high bit set on every byte but the last. Longer encodings than
// needed are taken as they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace patcher::xz {

enum class UvarintResult { kOk, kEnded, kOverflow };

// Reads one integer from p[0, end), advancing p. kOverflow when it would take
// more than ten bytes or more than 64 bits; kEnded when the bytes run out first.
inline UvarintResult readUvarint(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
  uint64_t x = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (p == end) return UvarintResult::kEnded;
    const uint8_t b = *p++;
    if (b < 0x80) {
      if (i == 9 && b > 1) return UvarintResult::kOverflow;
      value = x | uint64_t{b} << (7 * i);
      return UvarintResult::kOk;
    }
    x |= uint64_t{b & 0x7Fu} << (7 * i);
  }
  return UvarintResult::kOverflow;
}

}  // namespace patcher::xz
