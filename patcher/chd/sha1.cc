/*
 * Hashes data fed in pieces of any size. update() tops up the pending 64-byte block first, hashes
 * whole blocks straight from the caller's memory and keeps the remainder; finish() pads by calling
 * update() itself, then reads the digest out of state_. Both go through blocks(), which chooses at
 * run time between the CPU's SHA instructions and the portable rounds, two ways to the same
 * state_. Padding changes the state, so an object gives one digest and takes no data after it.
 */
#include "patcher/chd/sha1.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define PATCHER_SHA1_X86 1
#endif

namespace patcher::chd {
namespace {

// `bits` must be 1 to 31: 0 would shift right by 32, which is undefined.
uint32_t rotl(uint32_t value, unsigned bits) { return (value << bits) | (value >> (32 - bits)); }

void portableBlock(uint32_t state[5], const uint8_t* bytes) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t{bytes[4 * i]} << 24 | uint32_t{bytes[4 * i + 1]} << 16 |
           uint32_t{bytes[4 * i + 2]} << 8 | bytes[4 * i + 3];
  }
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

#if PATCHER_SHA1_X86
// The CPU's SHA instructions: four rounds at a time, the message schedule
// kept in four registers. Group G is rounds 4G to 4G + 3.
struct X86Rounds {
  // message[G % 4] holds group G's four words. e[G % 2] feeds group G, while the other slot saves
  // abcd from before its rounds, from which the next group derives its E.
  __m128i abcd, e[2], message[4];
};

// The words of group N, from 4 on, are built in N's slot over the three groups before it: msg1 in
// N - 3, the xor in N - 2, msg2 in N - 1. Group 4 thus takes steps in groups 1, 2 and 3, and group
// 19 in 16, 17 and 18, which sets the bounds on G below.
template <int G>
__attribute__((target("sha,sse4.1"))) inline void group(X86Rounds& r, const uint8_t* bytes) {
  // Reverses all 16 bytes, which makes the words big-endian and puts the first one in the highest
  // lane, where the instructions expect it.
  const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i& in = r.e[G % 2];
  if constexpr (G < 4) {
    r.message[G] = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * G)), byteOrder);
  }
  if constexpr (G == 0) {
    in = _mm_add_epi32(in, r.message[0]);
  } else {
    in = _mm_sha1nexte_epu32(in, r.message[G % 4]);
  }
  r.e[(G + 1) % 2] = r.abcd;
  if constexpr (G >= 3 && G <= 18) {
    r.message[(G + 1) % 4] = _mm_sha1msg2_epu32(r.message[(G + 1) % 4], r.message[G % 4]);
  }
  // G / 5 selects the round function and constant: group 7, rounds 28 to 31, gives 1.
  r.abcd = _mm_sha1rnds4_epu32(r.abcd, in, G / 5);
  if constexpr (G >= 1 && G <= 16) {
    r.message[(G + 3) % 4] = _mm_sha1msg1_epu32(r.message[(G + 3) % 4], r.message[G % 4]);
  }
  if constexpr (G >= 2 && G <= 17) {
    r.message[(G + 2) % 4] = _mm_xor_si128(r.message[(G + 2) % 4], r.message[G % 4]);
  }
}

template <int... G>
__attribute__((target("sha,sse4.1"))) inline void groups(X86Rounds& r, const uint8_t* bytes,
                                                         std::integer_sequence<int, G...>) {
  (group<G>(r, bytes), ...);
}

__attribute__((target("sha,sse4.1"))) void x86Blocks(uint32_t state[5], const uint8_t* bytes,
                                                     size_t blocks) {
  X86Rounds r;
  // 0x1B reverses the four words, so that a sits in the highest lane; the same shuffle undoes it
  // at the end.
  r.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, bytes += 64) {
    const __m128i abcdBefore = r.abcd;
    r.e[0] = e;
    groups(r, bytes, std::make_integer_sequence<int, 20>());
    // Group 19 left the abcd from before its rounds in e[0]; this rotates its a into the final E
    // and adds the block's starting E.
    e = _mm_sha1nexte_epu32(r.e[0], e);
    r.abcd = _mm_add_epi32(r.abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(r.abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

bool hasShaInstructions() {
  unsigned a, b, c, d;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & (1u << 29)) == 0) return false;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_1) != 0 && (c & bit_SSSE3) != 0;
}
#endif

}  // namespace

void Sha1::blocks(const uint8_t* bytes, size_t count) {
#if PATCHER_SHA1_X86
  static const bool instructions = hasShaInstructions();
  if (instructions && !portable_) {
    x86Blocks(state_, bytes, count);
    return;
  }
#else
  (void)portable_;  // the portable way is the only one here
#endif
  for (; count > 0; --count, bytes += 64) portableBlock(state_, bytes);
}

void Sha1::update(std::span<const uint8_t> data) {
  // An empty span may have no bytes behind it at all, which memcpy must not see.
  if (data.empty()) return;
  totalBytes_ += data.size();
  if (pendingBytes_ > 0) {
    // With 60 bytes pending and 10 new ones, 4 complete the block and 6 are left to become
    // pending.
    const size_t taken = std::min(data.size(), sizeof(pending_) - pendingBytes_);
    std::memcpy(pending_ + pendingBytes_, data.data(), taken);
    pendingBytes_ += taken;
    data = data.subspan(taken);
    if (pendingBytes_ < sizeof(pending_)) return;
    blocks(pending_, 1);
    pendingBytes_ = 0;
  }
  // Whole blocks straight from the caller's bytes.
  const size_t whole = data.size() / sizeof(pending_);
  blocks(data.data(), whole);
  data = data.subspan(whole * sizeof(pending_));
  std::memcpy(pending_, data.data(), data.size());
  pendingBytes_ = data.size();
}
Sha1Digest Sha1::finish() {
  // Taken before the padding, which update() counts into totalBytes_ too.
  const uint64_t bits = totalBytes_ * 8;
  const uint8_t one = 0x80;
  update({&one, 1});
  // Zeros up to byte 56 leave room for the 8-byte length. With 60 bytes pending, the 0x80 and
  // three zeros fill that block and the length ends a further one.
  const uint8_t zero = 0;
  while (pendingBytes_ != 56) update({&zero, 1});
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  update({length, 8});
  Sha1Digest digest;
  for (int i = 0; i < 20; ++i)
    digest[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

Sha1Digest sha1(std::span<const uint8_t> data) {
  Sha1 hash;
  hash.update(data);
  return hash.finish();
}

}  // namespace patcher::chd
