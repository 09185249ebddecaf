// A track is a source of bytes: a whole file (the split layout), a byte
// range of a file (one merged .bin holding both tracks), a track of a CHD
// image, a range of raw sectors stored with their subchannel, a range of
// the data an ECM file decodes to, the 2048-byte sectors of a data track
// rebuilt into raw ones, or the samples of a WAV or FLAC audio file. A whole
// file, a range, sectors with subchannel and ECM data are read inside a
// member of an archive too; a CHD and a rip's forms are refused there. The
// verification, the copy into the output folder and the reading of base
// regions all work on a source, so every layout is checked and copied the
// same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "patcher/fileops/fileops.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/progress/progress_observer.h"
#include "patcher/status/status.h"

namespace patcher::fileops {

// Where one original track's bytes are.
struct TrackLocation {
  enum class Kind {
    kWholeFile,
    kFileRange,
    kChdTrack,
    kSubchannelRange,
    kEcmRange,
    kUserDataSectors,
    kWavAudio,
    kFlacAudio,
  };
  Kind kind = Kind::kWholeFile;
  std::string path;  // the file that holds the track
  // kFileRange: the track's first byte in the file; kSubchannelRange: in the
  // file's sectors without their subchannel (a whole number of sectors);
  // kEcmRange: in the decoded data; kWavAudio, kFlacAudio: the bytes of
  // digital silence that come before the samples (a pregap the rip left out).
  int64_t offset = 0;
  int64_t length = 0;   // all but kWholeFile and kChdTrack: the track's byte count
  int trackNumber = 0;  // kChdTrack: the track's number in the CHD's track list
  // A member of an archive, by its place among the archive's regular files
  // (from 0; two members may share a name) and its name.
  struct Member {
    std::string name;
    int entry = 0;
    bool operator==(const Member&) const = default;
  };
  // Set when `path` is an archive (.zip, .7z, tar): the bytes above are
  // those of this member. An archive that cannot be read has a member of
  // the empty name, so that opening it reports why.
  std::optional<Member> member;

  static TrackLocation wholeFile(std::string path) {
    return {Kind::kWholeFile, std::move(path), 0, 0, 0};
  }
  static TrackLocation fileRange(std::string path, int64_t offset, int64_t length) {
    return {Kind::kFileRange, std::move(path), offset, length, 0};
  }
  static TrackLocation inChd(std::string path, int number) {
    return {Kind::kChdTrack, std::move(path), 0, 0, number};
  }
  static TrackLocation subchannelRange(std::string path, int64_t offset, int64_t length) {
    return {Kind::kSubchannelRange, std::move(path), offset, length, 0};
  }
  static TrackLocation inEcm(std::string path, int64_t offset, int64_t length) {
    return {Kind::kEcmRange, std::move(path), offset, length, 0};
  }
  // A data track kept as the 2048 bytes of user data of each sector (an ISO);
  // `length` counts the raw sectors' bytes.
  static TrackLocation userDataSectors(std::string path, int64_t length) {
    return {Kind::kUserDataSectors, std::move(path), 0, length, 0};
  }
  static TrackLocation wavAudio(std::string path, int64_t silence, int64_t length) {
    return {Kind::kWavAudio, std::move(path), silence, length, 0};
  }
  static TrackLocation flacAudio(std::string path, int64_t silence, int64_t length) {
    return {Kind::kFlacAudio, std::move(path), silence, length, 0};
  }
  TrackLocation inArchiveMember(std::string name, int entry) const {
    TrackLocation inside = *this;
    inside.member = Member{std::move(name), entry};
    return inside;
  }
  bool operator==(const TrackLocation&) const = default;
};

// An open track, read from its first byte in order or at given offsets.
class TrackSource {
 public:
  // A source on its own, that shares nothing with any other (see TrackOpener).
  static Result<std::unique_ptr<TrackSource>> open(
      const TrackLocation& location, platform::FileSystem& fs = platform::systemFileSystem());
  virtual ~TrackSource() = default;

  // Up to buffer.size() bytes from the current position; 0 at the track's end.
  virtual Result<size_t> read(std::span<uint8_t> buffer) = 0;
  // Exactly buffer.size() bytes at `offset` in the track: "EOF" when the
  // track ends first, "readat PATH: negative offset" for offset < 0.
  virtual Status readAt(std::span<uint8_t> buffer, int64_t offset) = 0;
  // Writes the rest of the track at `dst`'s position, inside the kernel
  // where the system can; `buffer` carries what it cannot. Tells `progress`
  // (when given) the bytes as they are copied, the kernel's at once.
  virtual Status copyTo(platform::File& dst, std::span<uint8_t> buffer,
                        progress::ProgressObserver* progress);
  // Whether reading the track decodes it (an archive member, an ECM file, a
  // CHD, a rip's sectors or audio). The digest and the copy of such a track
  // hash or write each block on a second core while the next is decoded; a
  // plain file's blocks are read and used in turn on one thread.
  virtual bool decodes() const { return true; }
};

// Bytes [begin, begin + length) of an open file; the file ending inside the
// range is the read's own error.
std::unique_ptr<TrackSource> fileRangeSource(platform::FileSystem& fs, platform::File file,
                                             int64_t begin, int64_t length);

class ArchiveReaderCache;  // archive_source.h

// Opens the track sources of one run: every file through one file system,
// with what the sources of one dump share between them (the reader of an
// archive that a closed source leaves behind, so that the next source of the
// same archive continues from it: Track 2 right after Track 1 costs no second
// pass over a solid archive). Lives longer than every source it opened; not
// for use from several threads.
class TrackOpener {
 public:
  explicit TrackOpener(platform::FileSystem& fs = platform::systemFileSystem());
  ~TrackOpener();
  TrackOpener(const TrackOpener&) = delete;
  TrackOpener& operator=(const TrackOpener&) = delete;

  // Errors: the file system's ("open PATH: CAUSE"), the CHD reader's
  // ("PATH: CHD ..."), "PATH: CHD has no track N", the ECM decoder's
  // ("PATH: ECM file ...", "PATH: not an ECM file ..."), the audio readers'
  // ("PATH: WAV ...", "PATH: FLAC ...", "PATH: not a ... file ..."), the
  // archive reader's (archive/archive_reader.h; fileops/archive_source.h).
  Result<std::unique_ptr<TrackSource>> open(const TrackLocation& location);
  platform::FileSystem& fileSystem() { return fs_; }

 private:
  platform::FileSystem& fs_;
  std::unique_ptr<ArchiveReaderCache> archives_;
};

// Up to buffer.size() bytes at `position` of something of `length` bytes,
// read by `readAt(span, offset)`; `position` then lies past them.
template <class ReadAt>
Result<size_t> readOnwardFrom(int64_t& position, int64_t length, std::span<uint8_t> buffer,
                              const ReadAt& readAt) {
  const size_t n = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(buffer.size()), length - position));
  if (Status s = readAt(buffer.first(n), position); !s.ok()) return s;
  position += static_cast<int64_t>(n);
  return n;
}

// A track of a known byte count that is read in order by reading at the
// next offset: the sources that rebuild or decode their bytes, and ranges.
class SizedTrackSource : public TrackSource {
 public:
  explicit SizedTrackSource(int64_t length) : length_(length) {}
  // readAt at the position, up to the track's end.
  Result<size_t> read(std::span<uint8_t> buffer) override;

 protected:
  // Whether `size` bytes at `offset` (not negative) lie inside the track.
  bool holds(int64_t offset, size_t size) const {
    return offset <= length_ && static_cast<int64_t>(size) <= length_ - offset;
  }
  int64_t length() const { return length_; }
  int64_t position() const { return position_; }
  // `count` bytes read by other means than read(); at most to the track's end.
  void advance(int64_t count) { position_ += count; }

 private:
  int64_t length_;
  int64_t position_ = 0;  // next byte of the track to read, 0 <= position_ <= length_
};

class TrackExcerpts;  // track_excerpts.h

// sha256File and copyFile for a track: the same reading, buffers, errors
// and byte count, over the track's bytes only. The digest also hands every
// byte to `excerpts` when given, and writes every byte to `copy` (at its
// position) when given; a failed write fails the digest. Both tell
// `progress` (when given) the bytes as they are read, on the calling thread.
Result<FileDigest> sha256Track(const TrackLocation& track, TrackOpener& opener,
                               TrackExcerpts* excerpts = nullptr, platform::File* copy = nullptr,
                               progress::ProgressObserver* progress = nullptr);
Status copyTrack(const TrackLocation& track, const std::string& dst, TrackOpener& opener,
                 progress::ProgressObserver* progress = nullptr);
// The same for a track alone, that shares nothing with any other.
Result<FileDigest> sha256Track(const TrackLocation& track,
                               platform::FileSystem& fs = platform::systemFileSystem());
Status copyTrack(const TrackLocation& track, const std::string& dst,
                 platform::FileSystem& fs = platform::systemFileSystem());

}  // namespace patcher::fileops
