/*
 * Ranges are reserved by want, filled by see as the track streams past, and served by readAt once
 * complete. A range asked for after its first byte has gone by gets nothing from that pass, so
 * want has to come first.
 */
#include "patcher/fileops/track_excerpts.h"

#include <cstring>
#include <new>

namespace patcher::fileops {

bool TrackExcerpts::worthKeeping(const TrackLocation& track) {
  return track.member.has_value() || track.kind == TrackLocation::Kind::kEcmRange;
}

void TrackExcerpts::want(int64_t offset, int64_t length, int64_t trackSize) {
  // Comparing by subtraction keeps offset + length from overflowing.
  if (offset < 0 || length <= 0 || offset > trackSize || length > trackSize - offset ||
      length > kBudget - total_) {
    return;
  }
  Range range{offset, {}};
  try {
    range.bytes.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return;  // read as before
  }
  total_ += length;
  ranges_.push_back(std::move(range));
}

void TrackExcerpts::see(int64_t position, std::span<const uint8_t> bytes) {
  const int64_t end = position + static_cast<int64_t>(bytes.size());
  for (Range& range : ranges_) {
    const int64_t rangeEnd = range.offset + static_cast<int64_t>(range.bytes.size());
    // Only the next byte the range waits for continues it.
    const int64_t next = range.offset + range.seen;
    // A range at 100 of 50 bytes takes 20 from a block covering 0 to 120, then waits for byte 120;
    // a block starting past that adds nothing.
    if (next >= rangeEnd || next < position || next >= end) continue;
    const int64_t count = std::min(end, rangeEnd) - next;
    std::memcpy(range.bytes.data() + range.seen, bytes.data() + (next - position),
                static_cast<size_t>(count));
    range.seen += count;
  }
}

bool TrackExcerpts::readAt(std::span<uint8_t> buffer, int64_t offset) const {
  for (const Range& range : ranges_) {
    const int64_t size = static_cast<int64_t>(range.bytes.size());
    // A buffer larger than the range makes the right side negative, so no offset passes.
    if (range.seen != size || offset < range.offset ||
        offset - range.offset > size - static_cast<int64_t>(buffer.size())) {
      continue;
    }
    if (!buffer.empty()) {
      std::memcpy(buffer.data(), range.bytes.data() + (offset - range.offset), buffer.size());
    }
    return true;
  }
  return false;
}

}  // namespace patcher::fileops
