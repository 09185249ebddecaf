#include "patcher/fileops/track_source.h"

#include <algorithm>
#include <cstring>

#include "patcher/chd/chd_file.h"
#include "patcher/fileops/archive_source.h"
#include "patcher/fileops/audio_source.h"
#include "patcher/fileops/ecm_source.h"
#include "patcher/fileops/overlap.h"
#include "patcher/fileops/subchannel_source.h"
#include "patcher/fileops/track_excerpts.h"
#include "patcher/fileops/user_data_source.h"
#include "patcher/platform/sha256.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/text/shown_name.h"

namespace patcher::fileops {
namespace {

constexpr size_t kDigestBufferSize = size_t{1} << 20;
// Where the reads take the reader's own time, a block is read while the one
// before is hashed; blocks this large keep the digest busy while the reads
// go on in large pieces.
constexpr size_t kOverlappedDigestBufferSize = size_t{8} << 20;
constexpr size_t kCopyBufferSize = size_t{4} << 20;
constexpr unsigned kCopyMode = 0666;

class WholeFileSource final : public TrackSource {
 public:
  WholeFileSource(platform::FileSystem& fs, platform::File file)
      : fs_(fs), file_(std::move(file)) {}
  Result<size_t> read(std::span<uint8_t> buffer) override { return file_.read(buffer); }
  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    return file_.readAt(buffer, offset);
  }
  Status copyTo(platform::File& dst, std::span<uint8_t> buffer,
                progress::ProgressObserver* progress) override {
    fs_.copyInKernel(file_, dst);
    if (progress != nullptr) {
      if (Result<platform::FileInfo> copied = dst.info(); copied.ok())
        progress->advance(copied->size);
    }
    return TrackSource::copyTo(dst, buffer, progress);
  }
  bool decodes() const override { return false; }

 private:
  // Held by reference, so the file system must outlive the source.
  platform::FileSystem& fs_;
  platform::File file_;
};

// Bytes [begin, begin + length) of a file; the file ending inside the range
// is the read's own error.
class FileRangeSource final : public SizedTrackSource {
 public:
  FileRangeSource(platform::FileSystem& fs, platform::File file, int64_t begin, int64_t length)
      : SizedTrackSource(length), fs_(fs), file_(std::move(file)), begin_(begin) {}

  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0) return file_.readAt(buffer, offset);
    if (!holds(offset, buffer.size())) return eofError();
    return file_.readAt(buffer, begin_ + offset);
  }
  Status copyTo(platform::File& dst, std::span<uint8_t> buffer,
                progress::ProgressObserver* progress) override {
    const int64_t copied =
        fs_.copyRangeInKernel(file_, begin_ + position(), dst, length() - position());
    advance(copied);
    if (progress != nullptr) progress->advance(copied);
    return TrackSource::copyTo(dst, buffer, progress);
  }
  bool decodes() const override { return false; }

 private:
  platform::FileSystem& fs_;
  platform::File file_;
  int64_t begin_;  // the range's first byte in the file
};

// One track of a CHD, decoded a hunk at a time as it is read.
class ChdTrackSource final : public SizedTrackSource {
 public:
  ChdTrackSource(std::unique_ptr<chd::ChdFile> chd, chd::CdTrack track)
      : SizedTrackSource(track.byteCount()), chd_(std::move(chd)), track_(std::move(track)) {}

  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    return chd_->readTrack(track_, offset, buffer);
  }

 private:
  std::unique_ptr<chd::ChdFile> chd_;
  chd::CdTrack track_;
};

Result<std::unique_ptr<TrackSource>> openChdTrack(const std::string& path, int number,
                                                  platform::FileSystem& fs) {
  Result<std::unique_ptr<chd::ChdFile>> chd = chd::ChdFile::open(path, fs);
  if (!chd.ok()) return chd.status();
  for (const chd::CdTrack& track : (*chd)->tracks()) {
    if (track.number == number) {
      return std::unique_ptr<TrackSource>(
          std::make_unique<ChdTrackSource>(std::move(chd).value(), track));
    }
  }
  return Status::error(text::shownName(path) + ": CHD has no track " + std::to_string(number));
}

// A source for every kind of location, each kind in a file of its own or in
// an archive's member; `archives` is null for a source that shares nothing.
Result<std::unique_ptr<TrackSource>> openSource(const TrackLocation& location,
                                                platform::FileSystem& fs,
                                                ArchiveReaderCache* archives) {
  using Kind = TrackLocation::Kind;
  const std::string& path = location.path;
  const std::optional<TrackLocation::Member>& member = location.member;
  // The file's bytes, or the member's bytes from `firstRead` on, opened.
  auto stored = [&](int64_t firstRead) -> Result<std::unique_ptr<TrackSource>> {
    if (member) return openMemberSource(path, *member, 0, -1, firstRead, fs, archives);
    Result<platform::File> file = fs.openRead(path);
    if (!file.ok()) return file.status();
    return std::unique_ptr<TrackSource>(
        std::make_unique<WholeFileSource>(fs, std::move(file).value()));
  };
  auto openFile = [&]() { return fs.openRead(path); };
  const auto notInArchive = [&](const char* why) {
    return Status::error(text::shownName(path) + ": " + text::shownName(member->name) + ": " + why);
  };

  switch (location.kind) {
    case Kind::kWholeFile: return stored(0);
    case Kind::kFileRange: {
      if (member) {
        return openMemberSource(path, *member, location.offset, location.length, location.offset,
                                fs, archives);
      }
      Result<platform::File> file = openFile();
      if (!file.ok()) return file.status();
      return fileRangeSource(fs, std::move(file).value(), location.offset, location.length);
    }
    case Kind::kChdTrack:
      if (member) return notInArchive(kChdInArchive);
      return openChdTrack(path, location.trackNumber, fs);
    case Kind::kSubchannelRange: {
      // The member is read from the first stored sector the track needs.
      const int64_t firstSector = location.offset / static_cast<int64_t>(sector::kRawSectorSize);
      Result<std::unique_ptr<TrackSource>> sectors =
          stored(firstSector * kSectorWithSubchannelSize);
      if (!sectors.ok()) return sectors.status();
      return openSubchannelSource(std::move(sectors).value(), location.offset, location.length);
    }
    case Kind::kEcmRange:
      if (member) {
        return openEcmSource(path + ": " + member->name,
                             memberEcmInput(path, *member, fs, archives), location.offset,
                             location.length);
      }
      return openEcmSource(path, ecmFileInput(path, fs), location.offset, location.length);
    case Kind::kUserDataSectors: {
      if (member) return notInArchive(kFormNotInArchive);
      Result<platform::File> file = openFile();
      if (!file.ok()) return file.status();
      return openUserDataSource(std::move(file).value(), location.length);
    }
    case Kind::kWavAudio:
      if (member) return notInArchive(kFormNotInArchive);
      return openWavSource(path, location.offset, location.length, fs);
    case Kind::kFlacAudio:
      if (member) return notInArchive(kFormNotInArchive);
      return openFlacSource(path, location.offset, location.length, fs);
  }
  return Status::error(text::shownName(path) +
                       ": a track of an unknown kind");  // every kind returns above
}

// Uninitialised on purpose: every byte is read into before it is used.
std::unique_ptr<uint8_t[]> transferBuffer(size_t size) {
  return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
}

// `read`, telling `progress` (when given) the bytes it read.
Result<size_t> readTelling(TrackSource& source, std::span<uint8_t> buffer,
                           progress::ProgressObserver* progress) {
  Result<size_t> n = source.read(buffer);
  if (progress != nullptr && n.ok()) progress->advance(static_cast<int64_t>(*n));
  return n;
}

}  // namespace

std::unique_ptr<TrackSource> fileRangeSource(platform::FileSystem& fs, platform::File file,
                                             int64_t begin, int64_t length) {
  return std::make_unique<FileRangeSource>(fs, std::move(file), begin, length);
}

Status TrackSource::copyTo(platform::File& dst, std::span<uint8_t> buffer,
                           progress::ProgressObserver* progress) {
  // One half of the buffer is written while the next block is decoded into the other.
  const size_t half = buffer.size() / 2;
  const auto readBlock = [this, progress](std::span<uint8_t> block) {
    return readTelling(*this, block, progress);
  };
  const auto write = [&dst](std::span<const uint8_t> block) { return dst.write(block); };
  if (half == 0 || !(decodes() || platform::readsTakeTheReadersTime())) {
    return readInTurn(buffer, readBlock, write);
  }
  return readOverlapped(buffer.first(half), buffer.subspan(half, half), readBlock, write);
}

Result<size_t> SizedTrackSource::read(std::span<uint8_t> buffer) {
  return readOnwardFrom(position_, length_, buffer,
                        [this](std::span<uint8_t> out, int64_t at) { return readAt(out, at); });
}

Result<std::unique_ptr<TrackSource>> TrackSource::open(const TrackLocation& location,
                                                       platform::FileSystem& fs) {
  return openSource(location, fs, nullptr);
}

TrackOpener::TrackOpener(platform::FileSystem& fs)
    : fs_(fs), archives_(std::make_unique<ArchiveReaderCache>()) {}

TrackOpener::~TrackOpener() = default;

Result<std::unique_ptr<TrackSource>> TrackOpener::open(const TrackLocation& location) {
  return openSource(location, fs_, archives_.get());
}

Result<FileDigest> sha256Track(const TrackLocation& track, TrackOpener& opener,
                               TrackExcerpts* excerpts, platform::File* copy,
                               progress::ProgressObserver* progress) {
  Result<std::unique_ptr<TrackSource>> source = opener.open(track);
  if (!source.ok()) return source.status();
  platform::Sha256 digest;
  const size_t blockSize = platform::readsTakeTheReadersTime() ? kOverlappedDigestBufferSize
                                                               : kDigestBufferSize;
  const std::unique_ptr<uint8_t[]> buffers[2] = {transferBuffer(blockSize),
                                                 transferBuffer(blockSize)};
  int64_t byteCount = 0;
  const auto read = [&](std::span<uint8_t> buffer) {
    return readTelling(**source, buffer, progress);
  };
  const auto hash = [&](std::span<const uint8_t> block) {
    if (excerpts != nullptr) excerpts->see(byteCount, block);
    digest.update(block);
    byteCount += static_cast<int64_t>(block.size());
    return copy != nullptr ? copy->write(block) : Status();
  };
  const std::span<uint8_t> first(buffers[0].get(), blockSize);
  // A decoded track's next block is decoded while this one is hashed.
  const Status done =
      (*source)->decodes() || platform::readsTakeTheReadersTime()
          ? readOverlapped(first, std::span<uint8_t>(buffers[1].get(), blockSize), read, hash)
          : readInTurn(first, read, hash);
  if (!done.ok()) return done;
  Result<std::array<uint8_t, 32>> finished = digest.finish();
  if (!finished.ok()) return finished.status();
  // The track is only read, so the result of closing its file tells nothing.
  return FileDigest{hexText(*finished), byteCount};
}

Status copyTrack(const TrackLocation& track, const std::string& dst, TrackOpener& opener,
                 progress::ProgressObserver* progress) {
  platform::FileSystem& fs = opener.fileSystem();
  // The system's own copy of a whole file where it makes the same file: on
  // Windows the file system may then copy on the server or clone blocks
  // instead of moving data. A member of an archive is not its file.
  if (track.kind == TrackLocation::Kind::kWholeFile && !track.member &&
      fs.copyWholeFile(track.path, dst)) {
    if (progress != nullptr) {
      if (Result<platform::FileInfo> copied = fs.stat(dst); copied.ok())
        progress->advance(copied->size);
    }
    return Status();
  }
  Result<std::unique_ptr<TrackSource>> source = opener.open(track);
  if (!source.ok()) return source.status();
  // Declared after the source, so every early return closes `dst` first, then the source.
  Result<platform::File> out = fs.createNew(dst, kCopyMode);
  if (!out.ok()) return out.status();
  // The kernel copies what it can (possibly nothing); the rest goes through the buffer.
  const std::unique_ptr<uint8_t[]> buffer = transferBuffer(kCopyBufferSize);
  if (Status s =
          (*source)->copyTo(*out, std::span<uint8_t>(buffer.get(), kCopyBufferSize), progress);
      !s.ok()) {
    return s;
  }
  out->startWriteBack();
  // A write that fails only when the data reaches the disk shows up here.
  return out->close();
}

Result<FileDigest> sha256Track(const TrackLocation& track, platform::FileSystem& fs) {
  TrackOpener opener(fs);
  return sha256Track(track, opener);
}

Status copyTrack(const TrackLocation& track, const std::string& dst, platform::FileSystem& fs) {
  TrackOpener opener(fs);
  return copyTrack(track, dst, opener);
}

}  // namespace patcher::fileops
