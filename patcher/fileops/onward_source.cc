/*
 * Serves positioned reads from a forward-only stream: it rewinds when the target lies behind,
 * drops bytes up to it, then fills the buffer. streamPosition() must advance with what
 * readStream() hands out, or the dropping loop misses its target.
 */
#include "patcher/fileops/onward_source.h"

#include <algorithm>
#include <array>

namespace patcher::fileops {

Status OnwardTrackSource::readAt(std::span<uint8_t> buffer, int64_t offset) {
  if (offset < 0) return fileError("readat", name_, "negative offset");
  if (!holds(offset, buffer.size())) return eofError();
  const int64_t target = begin_ + offset;
  if (target < streamPosition()) {
    if (Status s = rewindTo(target); !s.ok()) return s;
  }
  // What lies before the target is decoded and dropped.
  std::array<uint8_t, 1 << 16> scratch;
  // A gap of 100000 bytes is dropped as 65536, then 34464.
  while (streamPosition() < target) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(scratch.size()), target - streamPosition()));
    if (Status s = readStreamExactly(std::span(scratch).first(want)); !s.ok()) return s;
  }
  return readStreamExactly(buffer);
}

Status OnwardTrackSource::readStreamExactly(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    Result<size_t> got = readStream(out.subspan(done));
    if (!got.ok()) return got.status();
    // Zero bytes means the stream has ended; looping on would never finish.
    if (*got == 0) return unexpectedEofError();
    done += *got;
  }
  return Status();
}

}  // namespace patcher::fileops
