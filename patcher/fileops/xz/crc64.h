// CRC-64 (the reflected ECMA-182 polynomial), the default .xz block check.
#pragma once

#include <cstdint>
#include <span>

namespace patcher::fileops::xz {

// The CRC-64 of `data` continued from `previous` (0 to start afresh).
uint64_t crc64(std::span<const uint8_t> data, uint64_t previous = 0);

}  // namespace patcher::fileops::xz
