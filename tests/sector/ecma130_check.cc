#include "tests/sector/ecma130_check.h"

#include <array>
#include <functional>
#include <sstream>

namespace patcher::sector::test_support {
namespace {

// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, without its x^32 term.
constexpr uint32_t edcGenerator() {
  uint32_t g = 0;
  for (int exponent : {31, 16, 15, 4, 3, 1, 0}) g |= uint32_t{1} << exponent;
  return g;
}

// The bytes, taken least significant bit first, read as one polynomial whose
// first bit is its highest coefficient: its remainder modulo the EDC polynomial.
uint32_t edcRemainder(std::span<const uint8_t> bytes) {
  uint32_t remainder = 0;
  for (uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool overflow = remainder >> 31;
      remainder = (remainder << 1) | ((byte >> bit) & 1);
      if (overflow) remainder ^= edcGenerator();
    }
  }
  return remainder;
}

uint8_t alphaPower(int exponent) {
  uint8_t value = 1;
  for (int i = 0; i < exponent; ++i) value = fieldMultiply(value, 2);
  return value;
}

// The RSPC views the 2340 bytes from the header on as 1170 16-bit words;
// the low byte (half 0) is the one at the even offset.
constexpr size_t kWordOrigin = 12;
uint8_t wordByte(std::span<const uint8_t> sector, size_t word, int half) {
  return sector[kWordOrigin + 2 * word + static_cast<size_t>(half)];
}

// Both syndromes of a codeword of n bytes: sum of all bytes, and sum of byte i
// times alpha^(n - 1 - i). Both are zero for a valid codeword.
struct Syndromes {
  uint8_t plain = 0;
  uint8_t weighted = 0;
};
Syndromes syndromes(int n, const std::function<uint8_t(int)>& byteAt) {
  Syndromes s;
  for (int i = 0; i < n; ++i) {
    s.plain ^= byteAt(i);
    s.weighted ^= fieldMultiply(byteAt(i), alphaPower(n - 1 - i));
  }
  return s;
}

}  // namespace

uint8_t fieldMultiply(uint8_t a, uint8_t b) {
  unsigned product = 0;
  unsigned shifted = a;
  for (int bit = 0; bit < 8; ++bit) {
    if ((b >> bit) & 1) product ^= shifted;
    shifted <<= 1;
    if (shifted & 0x100) shifted ^= 0x11D;
  }
  return static_cast<uint8_t>(product);
}

uint32_t crcBitByBit(std::span<const uint8_t> bytes) {
  // The register holds the remainder with its x^31 coefficient in bit 0.
  uint32_t reversedGenerator = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if ((edcGenerator() >> bit) & 1) reversedGenerator |= uint32_t{1} << (31 - bit);
  }
  uint32_t crc = 0;
  for (uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool feedback = ((crc ^ (byte >> bit)) & 1) != 0;
      crc >>= 1;
      if (feedback) crc ^= reversedGenerator;
    }
  }
  return crc;
}

std::string mode1Violations(std::span<const uint8_t> sector) {
  std::ostringstream problems;
  if (sector.size() != 2352) return "sector of " + std::to_string(sector.size()) + " bytes\n";

  const std::array<uint8_t, 12> sync = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  for (size_t i = 0; i < sync.size(); ++i) {
    if (sector[i] != sync[i]) problems << "sync byte " << i << "\n";
  }
  if (sector[15] != 1) problems << "mode byte " << int{sector[15]} << "\n";
  for (size_t i = 2068; i < 2076; ++i) {
    if (sector[i] != 0) problems << "intermediate byte " << i << " not zero\n";
  }

  // EDC: bytes 0..2063 followed by the EDC field form a multiple of the polynomial,
  // and the field is the CRC of the bytes before it.
  if (edcRemainder(sector.first(2068)) != 0) problems << "EDC: remainder not zero\n";
  const uint32_t stored = uint32_t{sector[2064]} | uint32_t{sector[2065]} << 8 |
                          uint32_t{sector[2066]} << 16 | uint32_t{sector[2067]} << 24;
  if (stored != crcBitByBit(sector.first(2064))) problems << "EDC: field is not the CRC\n";

  for (int half = 0; half < 2; ++half) {
    // P: 43 columns of 26 words (24 data rows, 2 parity rows) over words 0..1117.
    for (size_t column = 0; column < 43; ++column) {
      const Syndromes s = syndromes(26, [&](int row) {
        return wordByte(sector, 43 * static_cast<size_t>(row) + column, half);
      });
      if (s.plain || s.weighted) problems << "P vector " << column << " half " << half << "\n";
    }
    // Q: 26 diagonals of 43 words over words 0..1117 (P included), then 2 parity words.
    for (size_t diagonal = 0; diagonal < 26; ++diagonal) {
      const Syndromes s = syndromes(45, [&](int i) {
        const size_t k = static_cast<size_t>(i);
        const size_t word = k < 43 ? (44 * k + 43 * diagonal) % 1118
                                   : 1118 + 26 * (k - 43) + diagonal;
        return wordByte(sector, word, half);
      });
      if (s.plain || s.weighted) problems << "Q vector " << diagonal << " half " << half << "\n";
    }
  }
  return problems.str();
}

}  // namespace patcher::sector::test_support
