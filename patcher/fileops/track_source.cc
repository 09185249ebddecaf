/*
 * Chooses and opens the source that yields a track's bytes, and keeps chosen byte ranges while a
 * track streams past. TrackSource::open picks an implementation from the location; callers then
 * read in order, read at offsets or copy the rest. Ordered reads advance a position and positioned
 * reads leave it alone, except in the whole-file source, which hands both to its file. A copy of
 * plain file data tries the kernel first, then the shared loop in TrackSource::copyTo finishes.
 * TrackExcerpts works apart from the sources: ranges are asked for first, filled as blocks arrive,
 * and served once complete.
 */
#include "patcher/fileops/track_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "patcher/chd/chd_file.h"
#include "patcher/fileops/audio_source.h"
#include "patcher/fileops/archive_source.h"
#include "patcher/fileops/ecm_source.h"
#include "patcher/fileops/overlap.h"
#include "patcher/fileops/subchannel_source.h"
#include "patcher/fileops/user_data_source.h"

namespace patcher::fileops {
namespace {

class WholeFileSource final : public TrackSource {
 public:
  WholeFileSource(platform::FileSystem& fs, platform::File file)
      : fs_(fs), file_(std::move(file)) {}
  Result<size_t> read(std::span<uint8_t> buffer) override { return file_.read(buffer); }
  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    return file_.readAt(buffer, offset);
  }
  // The shared loop runs whatever the kernel copied: it continues by reading file_ until that
  // returns 0.
  Status copyTo(platform::File& dst, std::span<uint8_t> buffer) override {
    fs_.copyInKernel(file_, dst);
    return TrackSource::copyTo(dst, buffer);
  }
  bool decodes() const override { return false; }

 private:
  // Held by reference, so the file system must outlive the source.
  platform::FileSystem& fs_;
  platform::File file_;
};

// Bytes [begin, begin + length) of a file; the file ending inside the range
// is the read's own error.
class FileRangeSource final : public TrackSource {
 public:
  FileRangeSource(platform::FileSystem& fs, platform::File file, int64_t begin, int64_t length)
      : fs_(fs), file_(std::move(file)), begin_(begin), length_(length) {}

  Result<size_t> read(std::span<uint8_t> buffer) override {
    // At the end of the range n is 0, which tells the caller to stop. Before it, readAt fills all
    // n bytes or fails, so a file that is too short gives an error, not an early end.
    const size_t n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(buffer.size()), length_ - position_));
    if (Status s = file_.readAt(buffer.first(n), begin_ + position_); !s.ok()) return s;
    position_ += static_cast<int64_t>(n);
    return n;
  }
  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    // Passed on without adding begin_: with begin_ 1000, offset -10 would otherwise read byte 990,
    // outside the track.
    if (offset < 0) return file_.readAt(buffer, offset);
    // Subtracting avoids overflow in offset + size. With length_ 100 and offset 90, 10 bytes pass
    // and 11 give EOF.
    if (offset > length_ || static_cast<int64_t>(buffer.size()) > length_ - offset) {
      return eofError();
    }
    return file_.readAt(buffer, begin_ + offset);
  }
  Status copyTo(platform::File& dst, std::span<uint8_t> buffer) override {
    // The count returned moves position_ to the first byte the kernel did not copy, so the loop
    // below neither repeats nor skips data.
    position_ += fs_.copyRangeInKernel(file_, begin_ + position_, dst, length_ - position_);
    return TrackSource::copyTo(dst, buffer);
  }
  bool decodes() const override { return false; }

 private:
  platform::FileSystem& fs_;
  platform::File file_;
  int64_t begin_;
  int64_t length_;
  int64_t position_ = 0;  // next byte of the range to read, 0 <= position_ <= length_
};

// One track of a CHD, decoded a hunk at a time as it is read.
class ChdTrackSource final : public TrackSource {
 public:
  ChdTrackSource(std::unique_ptr<chd::ChdFile> chd, chd::CdTrack track)
      : chd_(std::move(chd)), track_(std::move(track)) {}

  Result<size_t> read(std::span<uint8_t> buffer) override {
    const size_t n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(buffer.size()), track_.byteCount() - position_));
    if (Status s = chd_->readTrack(track_, position_, buffer.first(n)); !s.ok()) return s;
    position_ += static_cast<int64_t>(n);
    return n;
  }
  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    return chd_->readTrack(track_, offset, buffer);
  }

 private:
  std::unique_ptr<chd::ChdFile> chd_;
  chd::CdTrack track_;
  int64_t position_ = 0;  // next byte of the track to read
};

}  // namespace

Status TrackSource::copyTo(platform::File& dst, std::span<uint8_t> buffer) {
  // One half of the buffer is written while the next block is decoded into the other.
  const size_t half = buffer.size() / 2;
  const auto readBlock = [this](std::span<uint8_t> block) { return read(block); };
  const auto write = [&dst](std::span<const uint8_t> block) { return dst.write(block); };
  // Overlapping needs two non-empty halves. In the overlapped case `read` stays on this thread and
  // `write` runs on the helper, so neither the source nor `dst` is used by both.
  if (half == 0 || !decodes()) return readInTurn(buffer, readBlock, write);
  return readOverlapped(buffer.first(half), buffer.subspan(half, half), readBlock, write);
}

// Clamping n keeps the request inside the track, so the subclass's readAt does not report EOF at
// the normal end. A failed read leaves position_ unchanged.
Result<size_t> SizedTrackSource::read(std::span<uint8_t> buffer) {
  const size_t n = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(buffer.size()), length_ - position_));
  if (Status s = readAt(buffer.first(n), position_); !s.ok()) return s;
  position_ += static_cast<int64_t>(n);
  return n;
}

Result<std::unique_ptr<TrackSource>> TrackSource::open(const TrackLocation& location,
                                                       platform::FileSystem& fs) {
  // Tested before the kind, because a member can hold several kinds and `path` then names the
  // archive, not the track's own file.
  if (location.member) return openArchiveSource(location, fs);
  if (location.kind == TrackLocation::Kind::kChdTrack) {
    Result<std::unique_ptr<chd::ChdFile>> chd = chd::ChdFile::open(location.path, fs);
    if (!chd.ok()) return chd.status();
    for (const chd::CdTrack& track : (*chd)->tracks()) {
      if (track.number == location.trackNumber) {
        // Moving the pointer leaves the ChdFile in place, so `track` can still be copied; `chd`
        // must not be used afterwards.
        return std::unique_ptr<TrackSource>(new ChdTrackSource(std::move(chd).value(), track));
      }
    }
    return Status::error(location.path + ": CHD has no track " +
                         std::to_string(location.trackNumber));
  }
  if (location.kind == TrackLocation::Kind::kEcmRange) {
    return openEcmSource(location.path, location.offset, location.length, fs);
  }
  if (location.kind == TrackLocation::Kind::kWavAudio) {
    return openWavSource(location.path, location.offset, location.length, fs);
  }
  if (location.kind == TrackLocation::Kind::kFlacAudio) {
    return openFlacSource(location.path, location.offset, location.length, fs);
  }
  Result<platform::File> file = fs.openRead(location.path);
  if (!file.ok()) return file.status();
  if (location.kind == TrackLocation::Kind::kUserDataSectors) {
    return openUserDataSource(std::move(file).value(), location.length);
  }
  if (location.kind == TrackLocation::Kind::kSubchannelRange) {
    return openSubchannelSource(std::move(file).value(), location.offset, location.length);
  }
  if (location.kind == TrackLocation::Kind::kFileRange) {
    return std::unique_ptr<TrackSource>(
        new FileRangeSource(fs, std::move(file).value(), location.offset, location.length));
  }
  // Reached by kWholeFile alone; a new kind without a branch above would be read as a whole file.
  return std::unique_ptr<TrackSource>(new WholeFileSource(fs, std::move(file).value()));
}

// Narrower than decodes(): a CHD track is decoded too, but readTrack takes an offset directly.
bool TrackExcerpts::worthKeeping(const TrackLocation& track) {
  return track.member.has_value() || track.kind == TrackLocation::Kind::kEcmRange;
}

// A refused range does not use up budget: with 30 MiB kept, a request for 4 MiB is dropped and a
// later one for 2 MiB still fits.
void TrackExcerpts::want(int64_t offset, int64_t length, int64_t trackSize) {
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

// A range may span blocks. For bytes 100 to 149, a block covering 0 to 119 supplies 20 bytes, and
// the next, starting at 120, supplies the other 30. If the awaited byte was passed over, the range
// stays incomplete.
void TrackExcerpts::see(int64_t position, std::span<const uint8_t> bytes) {
  const int64_t end = position + static_cast<int64_t>(bytes.size());
  for (Range& range : ranges_) {
    const int64_t rangeEnd = range.offset + static_cast<int64_t>(range.bytes.size());
    // Only the next byte the range waits for continues it.
    const int64_t next = range.offset + range.seen;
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
    // An unfinished range still holds zeros from resize, so it is not served. A buffer larger than
    // the range makes the right side negative, which rejects it too.
    if (range.seen != size || offset < range.offset ||
        offset - range.offset > size - static_cast<int64_t>(buffer.size())) {
      continue;
    }
    // An empty span may have a null pointer, which memcpy does not allow even for zero bytes.
    if (!buffer.empty()) {
      std::memcpy(buffer.data(), range.bytes.data() + (offset - range.offset), buffer.size());
    }
    return true;
  }
  return false;
}

}  // namespace patcher::fileops
