// An independent check of Mode 1 sectors, written from the check equations of
// ECMA-130 (EDC polynomial, RSPC parity matrices) and sharing no code or tables
// with the program's builder.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace patcher::sector::test_support {

// a·b in GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1.
uint8_t fieldMultiply(uint8_t a, uint8_t b);

// The EDC's CRC of `bytes` (each byte least significant bit first, start 0),
// computed bit by bit.
uint32_t crcBitByBit(std::span<const uint8_t> bytes);

// Everything wrong with a 2352-byte Mode 1 sector apart from its header and
// user data, one problem per line; empty when the sector is sound.
std::string mode1Violations(std::span<const uint8_t> sector);

}  // namespace patcher::sector::test_support
