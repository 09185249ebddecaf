/*
 * Runs the table-driven CRC between two inversions; the first undoes an earlier result's last one,
 * so calls can be chained.
 */
#include "patcher/xz/crc32.h"

#include "patcher/xz/slice_by_8.h"

namespace patcher::xz {
namespace {

constexpr auto kTables = sliceBy8Tables<uint32_t>(0xEDB88320u);

}  // namespace

uint32_t crc32(std::span<const uint8_t> data, uint32_t previous) {
  return ~sliceBy8Update(kTables, ~previous, data.data(), data.size());
}

}  // namespace patcher::xz
