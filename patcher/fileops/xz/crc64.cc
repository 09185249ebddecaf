/*
 * Computes the checksum with lookup tables built at compile time, inverting the running value on
 * entry and on exit.
 */
#include "patcher/fileops/xz/crc64.h"

#include "patcher/fileops/xz/slice_by_8.h"

namespace patcher::fileops::xz {
namespace {

constexpr auto kTables = sliceBy8Tables<uint64_t>(0xC96C5795D7870F42ull);

}  // namespace

uint64_t crc64(std::span<const uint8_t> data, uint64_t previous) {
  // The inversions cancel between calls, so crc64(b, crc64(a)) equals the CRC of a followed by b.
  return ~sliceBy8Update(kTables, ~previous, data.data(), data.size());
}

}  // namespace patcher::fileops::xz
