// Table-driven reflected CRC, eight bytes per step, shared by CRC-32 and CRC-64.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "patcher/xz/little_endian.h"

namespace patcher::xz {

// tables[k][b] is the CRC register after byte b followed by k zero bytes.
template <typename Crc>
constexpr std::array<std::array<Crc, 256>, 8> sliceBy8Tables(Crc polynomial) {
  std::array<std::array<Crc, 256>, 8> tables{};
  for (unsigned b = 0; b < 256; ++b) {
    Crc r = b;
    for (int i = 0; i < 8; ++i) r = (r & 1) ? (r >> 1) ^ polynomial : r >> 1;
    tables[0][b] = r;
  }
  for (unsigned b = 0; b < 256; ++b) {
    for (int k = 1; k < 8; ++k) {
      Crc prev = tables[k - 1][b];
      tables[k][b] = (prev >> 8) ^ tables[0][prev & 0xFF];
    }
  }
  return tables;
}

// Runs the raw register `crc` (not inverted) over `size` bytes.
template <typename Crc>
inline Crc sliceBy8Update(const std::array<std::array<Crc, 256>, 8>& t, Crc crc, const uint8_t* p,
                          size_t size) {
  while (size >= 8) {
    const uint64_t word = loadLe<uint64_t>(p) ^ static_cast<uint64_t>(crc);
    crc = static_cast<Crc>(t[7][word & 0xFF] ^ t[6][(word >> 8) & 0xFF] ^
                           t[5][(word >> 16) & 0xFF] ^ t[4][(word >> 24) & 0xFF] ^
                           t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF] ^
                           t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56]);
    p += 8;
    size -= 8;
  }
  while (size--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

}  // namespace patcher::xz
