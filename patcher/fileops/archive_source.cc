#include "patcher/fileops/archive_source.h"

#include "patcher/fileops/onward_source.h"

namespace patcher::fileops {
namespace {

using archive::MemberReader;

// Hands a reader back to the cache, if there is one, unless it has failed.
void giveBack(ArchiveReaderCache* cache, const std::string& path, platform::FileSystem& fs,
              std::unique_ptr<MemberReader> reader, bool failed) {
  if (cache != nullptr && !failed) cache->keep(path, fs, std::move(reader));
}

using Member = TrackLocation::Member;

Result<std::unique_ptr<MemberReader>> openMember(ArchiveReaderCache* cache, const std::string& path,
                                                 const Member& member, platform::FileSystem& fs,
                                                 int64_t offset) {
  if (cache != nullptr) return cache->open(path, member, fs, offset);
  return MemberReader::open(path, archive::fileInput(path, fs), member.entry, member.name);
}

// Bytes [begin, begin + length) of a member. Reading forward decompresses
// forward; an earlier offset opens the member again.
class MemberRangeSource final : public OnwardTrackSource {
 public:
  MemberRangeSource(platform::FileSystem& fs, ArchiveReaderCache* cache, std::string path,
                    std::unique_ptr<MemberReader> reader, int64_t begin, int64_t length)
      : OnwardTrackSource(path + ": " + reader->name(), begin, length),
        fs_(fs),
        cache_(cache),
        path_(std::move(path)),
        reader_(std::move(reader)) {}
  ~MemberRangeSource() override { giveBack(cache_, path_, fs_, std::move(reader_), failed_); }

 private:
  int64_t streamPosition() const override { return reader_->position(); }
  Status rewindTo(int64_t target) override {
    Result<std::unique_ptr<MemberReader>> again =
        openMember(cache_, path_, Member{reader_->name(), reader_->entry()}, fs_, target);
    if (!again.ok()) return again.status();
    reader_ = std::move(again).value();
    return Status();
  }
  Result<size_t> readStream(std::span<uint8_t> out) override {
    Result<size_t> got = reader_->read(out);
    if (!got.ok()) failed_ = true;
    return got;
  }

  platform::FileSystem& fs_;   // opens the archive again for an earlier offset
  ArchiveReaderCache* cache_;  // where the reader goes when the source closes; may be null
  std::string path_;           // the archive
  std::unique_ptr<MemberReader> reader_;  // the member, at or before the next byte wanted
  bool failed_ = false;  // whether the reader has given an error (it is then not kept)
};

// An ECM member as the ECM decoder's input.
class MemberByteInput final : public ecm::ByteInput {
 public:
  MemberByteInput(platform::FileSystem& fs, ArchiveReaderCache* cache, std::string path,
                  std::unique_ptr<MemberReader> reader)
      : fs_(fs), cache_(cache), path_(std::move(path)), reader_(std::move(reader)) {}
  ~MemberByteInput() override { giveBack(cache_, path_, fs_, std::move(reader_), failed_); }
  Result<size_t> read(std::span<uint8_t> buffer) override {
    Result<size_t> got = reader_->read(buffer);
    if (!got.ok()) failed_ = true;
    return got;
  }

 private:
  platform::FileSystem& fs_;
  ArchiveReaderCache* cache_;  // where the reader goes when the input closes; may be null
  std::string path_;           // the archive
  std::unique_ptr<MemberReader> reader_;
  bool failed_ = false;  // whether the reader has given an error (it is then not kept)
};

}  // namespace

void ArchiveReaderCache::keep(const std::string& path, platform::FileSystem& fs,
                              std::unique_ptr<MemberReader> reader) {
  if (!reader) return;
  path_ = path;
  fs_ = &fs;
  reader_ = std::move(reader);
}

Result<std::unique_ptr<MemberReader>> ArchiveReaderCache::open(const std::string& path,
                                                               const Member& member,
                                                               platform::FileSystem& fs,
                                                               int64_t offset) {
  if (reader_ && path_ == path && fs_ == &fs) {
    std::unique_ptr<MemberReader> reader = std::move(reader_);
    if (reader->entry() == member.entry) {
      if (reader->position() <= offset) return reader;
    } else {
      Result<std::unique_ptr<MemberReader>> later =
          MemberReader::next(std::move(reader), member.entry, member.name);
      if (!later.ok() || *later) return later;
    }
  }
  reader_.reset();
  return MemberReader::open(path, archive::fileInput(path, fs), member.entry, member.name);
}

Result<std::unique_ptr<TrackSource>> openMemberSource(const std::string& path, const Member& member,
                                                      int64_t begin, int64_t length,
                                                      int64_t firstRead, platform::FileSystem& fs,
                                                      ArchiveReaderCache* cache) {
  Result<std::unique_ptr<MemberReader>> reader = openMember(cache, path, member, fs, firstRead);
  if (!reader.ok()) return reader.status();
  if (length < 0) length = (*reader)->size() - begin;
  return std::unique_ptr<TrackSource>(std::make_unique<MemberRangeSource>(
      fs, cache, path, std::move(reader).value(), begin, length));
}

EcmInputOpener memberEcmInput(const std::string& path, const Member& member,
                              platform::FileSystem& fs, ArchiveReaderCache* cache) {
  return [path, member, &fs, cache]() -> Result<std::unique_ptr<ecm::ByteInput>> {
    Result<std::unique_ptr<MemberReader>> reader = openMember(cache, path, member, fs, 0);
    if (!reader.ok()) return reader.status();
    return std::unique_ptr<ecm::ByteInput>(
        std::make_unique<MemberByteInput>(fs, cache, path, std::move(reader).value()));
  };
}

}  // namespace patcher::fileops
