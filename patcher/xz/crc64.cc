#include "patcher/xz/crc64.h"

#include "patcher/xz/slice_by_8.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PATCHER_XZ_CRC64_FOLDING 1
#include <immintrin.h>
#endif

namespace patcher::xz {
namespace {

// The ECMA-182 polynomial without its x^64 term, bit i the coefficient of x^i.
constexpr uint64_t kPolynomial = 0x42F0E1EBA9EA3693ull;

constexpr uint64_t reflect(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
  return r;
}

constexpr auto kTables = sliceBy8Tables<uint64_t>(reflect(kPolynomial));

uint64_t tableUpdate(uint64_t crc, const uint8_t* p, size_t size) {
  return sliceBy8Update(kTables, crc, p, size);
}

#ifdef PATCHER_XZ_CRC64_FOLDING

// Folding, after Intel's "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ". Sixteen bytes loaded little-endian hold, in this reflected CRC,
// the coefficients of x^127 (bit 0) down to x^0 (bit 127); the low half is the
// high-degree half. A carry-less product of two such 64-bit halves comes out
// one place short of the 128-bit layout, i.e. it stands for a*b*x, so every
// constant below carries one power of x less than the algebra asks for.

// x^k mod P, bit i the coefficient of x^i.
constexpr uint64_t xPowModP(int k) {
  uint64_t r = 1;
  for (int i = 0; i < k; ++i) r = (r << 1) ^ ((r >> 63) ? kPolynomial : 0);
  return r;
}

// floor(floor(x^128 / P) / x): the Barrett quotient mu has 65 bits, and the
// product with it is wanted one place higher anyway. The quotient's bits are
// the bits shifted out while x^0 is multiplied up to x^128.
constexpr uint64_t barrettMuOverX() {
  uint64_t r = 1, q = 0;
  for (int j = 0; j < 127; ++j) {
    const uint64_t out = r >> 63;
    r = (r << 1) ^ (out ? kPolynomial : 0);
    if (out) q |= uint64_t{1} << (126 - j);  // never set for j < 63
  }
  return q;
}

// A 128-bit block followed by d more bits is worth, modulo P, its high half
// times x^(d+64) plus its low half times x^d; the pair is {high, low}.
struct FoldConstants {
  uint64_t forHigh, forLow;
};
constexpr FoldConstants foldBy(int bits) {
  return {reflect(xPowModP(bits + 64 - 1)), reflect(xPowModP(bits - 1))};
}

constexpr int kLanes = 4;  // independent blocks in flight, 64 bytes a step
constexpr FoldConstants kFold4 = foldBy(128 * kLanes);
constexpr FoldConstants kFold1 = foldBy(128);
// The last block times x^64 (the register's degree) reduces to its high half
// times x^128 mod P plus its low half moved up: the same constant as kFold1's
// low one.
constexpr uint64_t kFinalFold = reflect(xPowModP(128 - 1));
constexpr uint64_t kMu = reflect(barrettMuOverX());
// P = x * floor(P / x) + 1.
constexpr uint64_t kPolyOverX = reflect((uint64_t{1} << 63) | (kPolynomial >> 1));

#define PATCHER_CLMUL __attribute__((target("pclmul,sse4.1")))

PATCHER_CLMUL inline __m128i fold(__m128i block, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11));
}

PATCHER_CLMUL inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Needs size >= 16 * kLanes; leaves the last size % 16 bytes to the tables.
PATCHER_CLMUL uint64_t foldedUpdate(uint64_t crc, const uint8_t* p, size_t size) {
  const __m128i k4 =
      _mm_set_epi64x(static_cast<long long>(kFold4.forLow), static_cast<long long>(kFold4.forHigh));
  const __m128i k1 =
      _mm_set_epi64x(static_cast<long long>(kFold1.forLow), static_cast<long long>(kFold1.forHigh));
  // The register so far counts as if xored into the first eight bytes.
  __m128i lane[kLanes];
  for (int i = 0; i < kLanes; ++i) lane[i] = load(p + 16 * i);
  lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi64_si128(static_cast<long long>(crc)));
  p += 16 * kLanes;
  size -= 16 * kLanes;

  for (; size >= 16 * kLanes; p += 16 * kLanes, size -= 16 * kLanes) {
    for (int i = 0; i < kLanes; ++i) lane[i] = _mm_xor_si128(fold(lane[i], k4), load(p + 16 * i));
  }
  __m128i x = lane[0];
  for (int i = 1; i < kLanes; ++i) x = _mm_xor_si128(fold(x, k1), lane[i]);
  for (; size >= 16; p += 16, size -= 16) x = _mm_xor_si128(fold(x, k1), load(p));

  // t = x * x^64, congruent and of degree below 128.
  const __m128i t = _mm_xor_si128(
      _mm_clmulepi64_si128(x, _mm_cvtsi64_si128(static_cast<long long>(kFinalFold)), 0x00),
      _mm_srli_si128(x, 8));
  // Barrett: q = floor(t_high * mu / x^64), then t mod P = t_low + (q * P mod x^64).
  const __m128i q = _mm_clmulepi64_si128(t, _mm_cvtsi64_si128(static_cast<long long>(kMu)), 0x00);
  const __m128i qp =
      _mm_clmulepi64_si128(q, _mm_cvtsi64_si128(static_cast<long long>(kPolyOverX)), 0x00);
  crc = static_cast<uint64_t>(_mm_extract_epi64(t, 1)) ^
        static_cast<uint64_t>(_mm_cvtsi128_si64(q)) ^
        static_cast<uint64_t>(_mm_extract_epi64(qp, 1));
  return tableUpdate(crc, p, size);
}

#undef PATCHER_CLMUL

bool cpuCanFold() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#endif  // PATCHER_XZ_CRC64_FOLDING

// Below this the tables are as quick, and folding needs a block per lane.
constexpr size_t kFoldingMinimum = 128;

}  // namespace

namespace detail {

uint64_t crc64Table(std::span<const uint8_t> data, uint64_t previous) {
  return ~tableUpdate(~previous, data.data(), data.size());
}

bool crc64FoldingAvailable() {
#ifdef PATCHER_XZ_CRC64_FOLDING
  static const bool available = cpuCanFold();
  return available;
#else
  return false;
#endif
}

uint64_t crc64Folded(std::span<const uint8_t> data, uint64_t previous) {
#ifdef PATCHER_XZ_CRC64_FOLDING
  if (data.size() >= 16 * kLanes) return ~foldedUpdate(~previous, data.data(), data.size());
#endif
  return crc64Table(data, previous);
}

}  // namespace detail

uint64_t crc64(std::span<const uint8_t> data, uint64_t previous) {
  if (data.size() >= kFoldingMinimum && detail::crc64FoldingAvailable()) {
    return detail::crc64Folded(data, previous);
  }
  return detail::crc64Table(data, previous);
}

}  // namespace patcher::xz
