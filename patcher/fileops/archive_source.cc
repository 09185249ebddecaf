#include "patcher/fileops/archive_source.h"

#include <algorithm>
#include <array>

#include "patcher/archive/archive_reader.h"
#include "patcher/fileops/ecm_source.h"
#include "patcher/fileops/subchannel_source.h"

namespace patcher::fileops {
namespace {

using archive::MemberReader;

constexpr int64_t kRawSectorBytes = 2352;

// The reader a closed source left behind, while a keeper lives.
struct KeptReader {
  std::string archivePath;
  platform::FileSystem* fs = nullptr;
  std::unique_ptr<MemberReader> reader;  // null: none kept
};
int keepers = 0;  // ArchiveReaderKeepers alive
KeptReader kept;

// Hands a reader that has not failed to the keeper, if there is one.
void keep(const std::string& archivePath, platform::FileSystem& fs,
          std::unique_ptr<MemberReader> reader) {
  if (keepers == 0 || !reader) return;
  kept = KeptReader{archivePath, &fs, std::move(reader)};
}

// The member `member` at or before its byte `offset`: the kept reader when
// it is there already or can read on to it, otherwise the archive opened
// afresh.
Result<std::unique_ptr<MemberReader>> openMember(const std::string& archivePath,
                                                 const std::string& member,
                                                 platform::FileSystem& fs, int64_t offset = 0) {
  if (kept.reader && kept.archivePath == archivePath && kept.fs == &fs) {
    std::unique_ptr<MemberReader> reader = std::move(kept.reader);
    kept = KeptReader{};
    if (reader->name() == member) {
      if (reader->position() <= offset) return reader;
    } else {
      Result<std::unique_ptr<MemberReader>> later = MemberReader::next(std::move(reader), member);
      if (!later.ok() || *later) return later;
    }
  }
  return MemberReader::open(archivePath, archive::fileInput(archivePath, fs), member);
}

// Bytes [begin, begin + length) of a member. Reading forward decompresses
// forward; an earlier offset opens the member again.
class MemberRangeSource final : public SizedTrackSource {
 public:
  MemberRangeSource(platform::FileSystem& fs, std::string archivePath, std::string member,
                    std::unique_ptr<MemberReader> reader, int64_t begin, int64_t length)
      : SizedTrackSource(length),
        fs_(fs),
        archivePath_(std::move(archivePath)),
        member_(std::move(member)),
        reader_(std::move(reader)),
        begin_(begin) {}
  ~MemberRangeSource() override {
    if (!failed_) keep(archivePath_, fs_, std::move(reader_));
  }

  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0) return fileError("readat", archivePath_ + ": " + member_, "negative offset");
    if (!holds(offset, buffer.size())) return eofError();
    const int64_t target = begin_ + offset;
    if (target < reader_->position()) {
      Result<std::unique_ptr<MemberReader>> again = openMember(archivePath_, member_, fs_, target);
      if (!again.ok()) return again.status();
      reader_ = std::move(again).value();
    }
    std::array<uint8_t, 1 << 16> scratch;
    while (reader_->position() < target) {
      const size_t want = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(scratch.size()), target - reader_->position()));
      if (Status s = readExactly(std::span(scratch).first(want)); !s.ok()) return s;
    }
    return readExactly(buffer);
  }

 private:
  Status readExactly(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      Result<size_t> got = reader_->read(out.subspan(done));
      if (!got.ok()) {
        failed_ = true;
        return got.status();
      }
      if (*got == 0) return unexpectedEofError();
      done += *got;
    }
    return Status();
  }

  platform::FileSystem& fs_;  // opens the archive again for an earlier offset
  std::string archivePath_;
  std::string member_;
  std::unique_ptr<MemberReader> reader_;  // the member, at or before the next byte wanted
  int64_t begin_;                         // the range's first byte in the member
  bool failed_ = false;  // whether the reader has given an error (it is then not kept)
};

// An ECM member as the ECM decoder's input.
class MemberByteInput final : public ecm::ByteInput {
 public:
  MemberByteInput(platform::FileSystem& fs, std::string archivePath,
                  std::unique_ptr<MemberReader> reader)
      : fs_(fs), archivePath_(std::move(archivePath)), reader_(std::move(reader)) {}
  ~MemberByteInput() override {
    if (!failed_) keep(archivePath_, fs_, std::move(reader_));
  }
  Result<size_t> read(std::span<uint8_t> buffer) override {
    Result<size_t> got = reader_->read(buffer);
    if (!got.ok()) failed_ = true;
    return got;
  }

 private:
  platform::FileSystem& fs_;
  std::string archivePath_;
  std::unique_ptr<MemberReader> reader_;
  bool failed_ = false;  // whether the reader has given an error (it is then not kept)
};

EcmInputOpener memberAsEcmInput(const std::string& archivePath, const std::string& member,
                                platform::FileSystem& fs) {
  return [archivePath, member, &fs]() -> Result<std::unique_ptr<ecm::ByteInput>> {
    Result<std::unique_ptr<MemberReader>> reader = openMember(archivePath, member, fs);
    if (!reader.ok()) return reader.status();
    return std::unique_ptr<ecm::ByteInput>(
        new MemberByteInput(fs, archivePath, std::move(reader).value()));
  };
}

}  // namespace

ArchiveReaderKeeper::ArchiveReaderKeeper() { ++keepers; }

ArchiveReaderKeeper::~ArchiveReaderKeeper() {
  if (--keepers == 0) kept = KeptReader{};
}

Result<std::unique_ptr<TrackSource>> openArchiveSource(const TrackLocation& location,
                                                       platform::FileSystem& fs) {
  const std::string& archivePath = location.path;
  const std::string& member = *location.member;
  const std::string name = archivePath + ": " + member;
  using Kind = TrackLocation::Kind;
  if (location.kind == Kind::kEcmRange) {
    return openEcmSource(name, memberAsEcmInput(archivePath, member, fs), location.offset,
                         location.length);
  }
  // The first byte of the member the source reads.
  int64_t from = 0;
  if (location.kind == Kind::kFileRange) from = location.offset;
  if (location.kind == Kind::kSubchannelRange && location.offset > 0) {
    from = location.offset / kRawSectorBytes * kSectorWithSubchannelSize;
  }
  Result<std::unique_ptr<MemberReader>> reader = openMember(archivePath, member, fs, from);
  if (!reader.ok()) return reader.status();
  const int64_t memberSize = (*reader)->size();
  auto whole = [&] {
    return std::make_unique<MemberRangeSource>(fs, archivePath, member, std::move(reader).value(),
                                               0, memberSize);
  };
  switch (location.kind) {
    case Kind::kChdTrack: return Status::error(name + ": " + kChdInArchive);
    case Kind::kSubchannelRange:
      return openSubchannelSource(whole(), location.offset, location.length);
    case Kind::kFileRange:
      return std::unique_ptr<TrackSource>(new MemberRangeSource(
          fs, archivePath, member, std::move(reader).value(), location.offset, location.length));
    case Kind::kUserDataSectors:
    case Kind::kWavAudio:
    case Kind::kFlacAudio: return Status::error(name + ": " + kFormNotInArchive);
    case Kind::kWholeFile:
    case Kind::kEcmRange: break;
  }
  return std::unique_ptr<TrackSource>(whole());
}

Result<int64_t> archivedEcmDecodedSize(const std::string& archivePath, const std::string& member) {
  return ecmDecodedSize(archivePath + ": " + member,
                        memberAsEcmInput(archivePath, member, platform::systemFileSystem()));
}

}  // namespace patcher::fileops
