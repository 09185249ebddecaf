#include "patcher/xz/size_hint.h"

#include "patcher/xz/stream_layout.h"
#include "patcher/xz/uvarint.h"

namespace patcher::xz {
namespace {

constexpr uint64_t kMaxRatio = 8192;
// The uncompressed total of the stream whose footer ends at `end`, moving
// `end` to the stream's start; false if the stream's layout does not add up.
bool readStreamBackwards(std::span<const uint8_t> data, size_t& end, uint64_t& total) {
  if (end < 2 * kStreamHeaderSize) return false;
  const uint8_t* footer = data.data() + end - kStreamHeaderSize;
  if (!hasFooterMagic(footer)) return false;
  const uint64_t backward = statedIndexSize(footer);
  if (backward > end - 2 * kStreamHeaderSize) return false;
  const size_t indexStart = end - kStreamHeaderSize - static_cast<size_t>(backward);
  const uint8_t* p = data.data() + indexStart;
  const uint8_t* const indexEnd = data.data() + end - kStreamHeaderSize;
  uint64_t count = 0;
  if (*p++ != 0 || readUvarint(p, indexEnd, count) != UvarintResult::kOk) return false;
  uint64_t blocksSize = 0;
  uint64_t streamTotal = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t unpadded = 0;
    uint64_t uncompressed = 0;
    if (readUvarint(p, indexEnd, unpadded) != UvarintResult::kOk ||
        readUvarint(p, indexEnd, uncompressed) != UvarintResult::kOk) {
      return false;
    }
    if (unpadded > data.size() || uncompressed > (uint64_t{1} << 62)) return false;
    blocksSize += (unpadded + 3) & ~uint64_t{3};
    streamTotal += uncompressed;
    if (blocksSize > data.size() || streamTotal > (uint64_t{1} << 62)) return false;
  }
  if (blocksSize + kStreamHeaderSize > indexStart) return false;
  end = indexStart - static_cast<size_t>(blocksSize) - kStreamHeaderSize;
  total += streamTotal;
  return true;
}

}  // namespace

bool isPlausibleDecodedSize(uint64_t decoded, uint64_t compressedBytes) {
  return compressedBytes <= (uint64_t{1} << 40) && decoded / kMaxRatio <= compressedBytes;
}

uint64_t statedDecodedSize(std::span<const uint8_t> data) {
  uint64_t total = 0;
  size_t end = data.size();
  while (end > 0) {
    end = skipPaddingBackwards(data, end);
    if (end == 0 || !readStreamBackwards(data, end, total)) return 0;
  }
  return isPlausibleDecodedSize(total, data.size()) ? total : 0;
}

}  // namespace patcher::xz
