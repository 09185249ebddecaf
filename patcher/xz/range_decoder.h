// The binary range decoder under LZMA: adaptive bits, bit trees and direct
// bits. Everything is inline so that the symbol loop keeps its state in
// registers; kChecked selects reads that stop at the end of the input (the
// fast path runs unchecked while enough input is known to remain).
#pragma once

#include <cstdint>

namespace patcher::xz {

// The bit model: an adaptive probability that the next bit is 0, in units
// of 2^-kProbBits. After each bit it moves 2^-kProbMoveBits of the way
// towards the bit seen.
using Prob = uint16_t;
inline constexpr unsigned kProbBits = 11;
inline constexpr unsigned kProbMoveBits = 5;
inline constexpr Prob kProbOne = 1u << kProbBits;
inline constexpr Prob kProbInit = kProbOne / 2;
// The adaptation stops where the step rounds to zero, so a probability
// never leaves [kProbMin, kProbOne - kProbMin].
inline constexpr Prob kProbMin = (1u << kProbMoveBits) - 1;

// Input bytes that decoding one bit can read, adaptive or direct: the range
// is renormalised by one byte before each bit, never more (see kTop).
inline constexpr long kMaxInputPerBit = 1;

#if defined(__GNUC__)
#define XZ_INLINE inline __attribute__((always_inline))
#else
#define XZ_INLINE inline
#endif

struct RangeDecoder {
  // Below this the range takes in one more input byte.
  static constexpr uint32_t kTop = 1u << 24;

  // One shifted-in byte is always enough: a bit leaves at least
  // (range >> kProbBits) * kProbMin of a range that was at least kTop, and a
  // direct bit half of it, both of which one byte lifts back to kTop.
  static_assert(uint64_t{kTop >> kProbBits} * kProbMin << 8 >= kTop);
  static_assert(uint64_t{kTop >> 1} << 8 >= kTop);

  uint32_t range = 0;
  uint32_t code = 0;
  const uint8_t* in = nullptr;
  const uint8_t* end = nullptr;
  // Set by a checked read past `end`; such a read yields a zero byte.
  bool overrun = false;

  // Reads the five start bytes. False if the first is not zero or the code
  // cannot lie below the range; `overrun` tells whether they were all there.
  bool start() {
    const uint8_t first = next<true>();
    if (overrun) return true;
    if (first != 0) return false;
    for (int i = 0; i < 4; ++i) code = (code << 8) | next<true>();
    range = 0xFFFFFFFFu;
    return overrun || code != range;
  }

  template <bool kChecked>
  XZ_INLINE uint8_t next() {
    if constexpr (kChecked) {
      if (in == end) {
        overrun = true;
        return 0;
      }
    }
    return *in++;
  }

  template <bool kChecked>
  XZ_INLINE void normalize() {
    if (range < kTop) {
      range <<= 8;
      code = (code << 8) | next<kChecked>();
    }
  }

  template <bool kChecked>
  XZ_INLINE unsigned bit(Prob& p) {
    normalize<kChecked>();
    const uint32_t bound = (range >> kProbBits) * p;
    if (code < bound) {
      range = bound;
      p = static_cast<Prob>(p + ((kProbOne - p) >> kProbMoveBits));
      return 0;
    }
    range -= bound;
    code -= bound;
    p = static_cast<Prob>(p - (p >> kProbMoveBits));
    return 1;
  }

  // `bits` bits, most significant first, through probs[1 .. 2^bits).
  template <bool kChecked, unsigned kBits>
  XZ_INLINE unsigned bitTree(Prob* probs) {
    unsigned m = 1;
    for (unsigned i = 0; i < kBits; ++i) m = (m << 1) | bit<kChecked>(probs[m]);
    return m - (1u << kBits);
  }

  // `bits` bits, least significant first, through probs[1 .. 2^bits).
  template <bool kChecked>
  XZ_INLINE unsigned reverseBitTree(Prob* probs, unsigned bits) {
    unsigned m = 1;
    unsigned symbol = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned b = bit<kChecked>(probs[m]);
      m = (m << 1) | b;
      symbol |= b << i;
    }
    return symbol;
  }

  // `bits` (at least one) bits of probability one half, most significant first.
  template <bool kChecked>
  XZ_INLINE uint32_t directBits(unsigned bits) {
    uint32_t result = 0;
    do {
      normalize<kChecked>();
      range >>= 1;
      code -= range;
      // All ones when code was below range (bit 0): undo the subtraction.
      const uint32_t mask = 0u - (code >> 31);
      code += range & mask;
      result = (result << 1) + (mask + 1);
    } while (--bits);
    return result;
  }
};

}  // namespace patcher::xz
