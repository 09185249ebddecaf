// The fixed tables of the Mode 1 sector code. They are computed by the
// compiler, so they are complete before any code runs and can never change.
#pragma once

#include <array>
#include <cstdint>

namespace patcher::sector {

// The 12-byte sync field that opens every raw sector: 00, ten FF, 00.
inline constexpr std::array<uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The EDC polynomial x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, bit-reversed,
// for a CRC that takes each byte least significant bit first.
inline constexpr uint32_t kEdcPolynomialReversed = 0xD8018001;

// The field polynomial of GF(2^8) used by the P and Q parity: x^8 + x^4 + x^3 + x^2 + 1.
inline constexpr unsigned kEccFieldPolynomial = 0x11D;

namespace detail {

constexpr std::array<uint32_t, 256> makeEdcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kEdcPolynomialReversed : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint8_t, 256> makeEccMul2Table() {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    table[i] = static_cast<uint8_t>(i < 0x80 ? i << 1 : (i << 1) ^ kEccFieldPolynomial);
  }
  return table;
}

// x -> x XOR x·2 (multiplication by 3) is one-to-one, so inverting it fills every entry.
constexpr std::array<uint8_t, 256> makeEccDiv3Table(const std::array<uint8_t, 256>& mul2) {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i ^ mul2[i]] = static_cast<uint8_t>(i);
  return table;
}

}  // namespace detail

// Byte-at-a-time table of the EDC's CRC: entry i is the CRC state after
// feeding the eight bits of i into a zero state.
inline constexpr std::array<uint32_t, 256> kEdcTable = detail::makeEdcTable();

// x -> x·2 in GF(2^8).
inline constexpr std::array<uint8_t, 256> kEccMul2Table = detail::makeEccMul2Table();

// y -> y / 3 in GF(2^8), the inverse of x -> x XOR x·2.
inline constexpr std::array<uint8_t, 256> kEccDiv3Table = detail::makeEccDiv3Table(kEccMul2Table);

}  // namespace patcher::sector
