// The CRC-16 that CHD files use for their hunk map and for every hunk:
// CCITT polynomial 0x1021, initial value 0xFFFF, most significant bit first,
// no final inversion.
#pragma once

#include <cstdint>
#include <span>

namespace patcher::chd {

uint16_t crc16(std::span<const uint8_t> data);

}  // namespace patcher::chd
