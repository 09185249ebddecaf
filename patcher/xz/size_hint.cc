#include "patcher/xz/size_hint.h"

#include "patcher/xz/stream_layout.h"
#include "patcher/xz/uvarint.h"

namespace patcher::xz {
namespace {

constexpr uint64_t kMaxRatio = 8192;

// The input's last bytes: tail[i] is the input's byte at `start + i`, and the
// tail reaches the input's end.
struct Tail {
  std::span<const uint8_t> bytes;
  uint64_t start;

  uint64_t end() const { return start + bytes.size(); }
  // Whether the input's bytes [from, to) are in the tail.
  bool holds(uint64_t from, uint64_t to) const {
    return from >= start && from <= to && to <= end();
  }
  const uint8_t* at(uint64_t pos) const { return bytes.data() + (pos - start); }
};

// The first position before `end` that follows the trailing groups of
// padding held in the tail.
uint64_t skipPaddingBackwards(const Tail& tail, uint64_t end) {
  while (end >= kPaddingGroup && tail.holds(end - kPaddingGroup, end) &&
         isPaddingGroup(tail.at(end - kPaddingGroup))) {
    end -= kPaddingGroup;
  }
  return end;
}

// The uncompressed total of the stream whose footer ends at `end`, moving
// `end` to the stream's start; false if the stream's layout does not add up
// or its footer and index are not in the tail.
bool readStreamBackwards(const Tail& tail, uint64_t inputSize, uint64_t& end, uint64_t& total) {
  if (end < 2 * kStreamHeaderSize || !tail.holds(end - kStreamHeaderSize, end)) return false;
  const uint8_t* footer = tail.at(end - kStreamHeaderSize);
  if (!hasFooterMagic(footer)) return false;
  const uint64_t backward = statedIndexSize(footer);
  if (backward > end - 2 * kStreamHeaderSize) return false;
  const uint64_t indexStart = end - kStreamHeaderSize - backward;
  if (!tail.holds(indexStart, end - kStreamHeaderSize)) return false;
  const uint8_t* p = tail.at(indexStart);
  const uint8_t* const indexEnd = tail.at(end - kStreamHeaderSize);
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
    if (unpadded > inputSize || uncompressed > (uint64_t{1} << 62)) return false;
    blocksSize += (unpadded + 3) & ~uint64_t{3};
    streamTotal += uncompressed;
    if (blocksSize > inputSize || streamTotal > (uint64_t{1} << 62)) return false;
  }
  if (blocksSize + kStreamHeaderSize > indexStart) return false;
  end = indexStart - blocksSize - kStreamHeaderSize;
  total += streamTotal;
  return true;
}

}  // namespace

bool isPlausibleDecodedSize(uint64_t decoded, uint64_t compressedBytes) {
  return compressedBytes <= (uint64_t{1} << 40) && decoded / kMaxRatio <= compressedBytes;
}

uint64_t statedDecodedSize(std::span<const uint8_t> data) {
  return statedDecodedSize(data, data.size());
}

uint64_t statedDecodedSize(std::span<const uint8_t> tail, uint64_t inputSize) {
  if (tail.size() > inputSize) return 0;
  const Tail held{tail, inputSize - tail.size()};
  uint64_t total = 0;
  uint64_t end = inputSize;
  while (end > 0) {
    end = skipPaddingBackwards(held, end);
    if (end == 0 || !readStreamBackwards(held, inputSize, end, total)) return 0;
  }
  return isPlausibleDecodedSize(total, inputSize) ? total : 0;
}

}  // namespace patcher::xz
