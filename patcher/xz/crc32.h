// CRC-32 (the reflected IEEE polynomial) as .xz uses it for headers, the
// index, the footer and CRC-32 block checks.
#pragma once

#include <cstdint>
#include <span>

namespace patcher::xz {

// The CRC-32 of `data` continued from `previous` (0 to start afresh), so that
// crc32(b, crc32(a)) == crc32(a followed by b).
uint32_t crc32(std::span<const uint8_t> data, uint32_t previous = 0);

}  // namespace patcher::xz
