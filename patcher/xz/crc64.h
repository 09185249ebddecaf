// CRC-64 (the reflected ECMA-182 polynomial), the default .xz block check.
#pragma once

#include <cstdint>
#include <span>

namespace patcher::xz {

// The CRC-64 of `data` continued from `previous` (0 to start afresh).
uint64_t crc64(std::span<const uint8_t> data, uint64_t previous = 0);

// The two ways crc64() computes, reachable on their own so that they can be
// checked against each other; both give exactly what crc64() gives.
namespace detail {
uint64_t crc64Table(std::span<const uint8_t> data, uint64_t previous);
// Whether this CPU has carry-less multiplication; crc64Folded() must not be
// called without it.
bool crc64FoldingAvailable();
uint64_t crc64Folded(std::span<const uint8_t> data, uint64_t previous);
}  // namespace detail

}  // namespace patcher::xz
