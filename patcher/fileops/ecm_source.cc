#include "patcher/fileops/ecm_source.h"

#include <algorithm>
#include <array>

#include "patcher/ecm/ecm_decoder.h"
#include "patcher/fileops/onward_source.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/text/shown_name.h"

namespace patcher::fileops {
namespace {

// The ECM file through positioned reads, so that passing over record data
// costs nothing.
class EcmFileInput final : public ecm::ByteInput {
 public:
  EcmFileInput(platform::File file, int64_t size) : file_(std::move(file)), size_(size) {}

  Result<size_t> read(std::span<uint8_t> buffer) override {
    return readOnwardFrom(position_, size_, buffer, [this](std::span<uint8_t> out, int64_t at) {
      return file_.readAt(out, at);
    });
  }
  Result<uint64_t> skip(uint64_t count) override {
    const uint64_t n = std::min<uint64_t>(count, static_cast<uint64_t>(size_ - position_));
    position_ += static_cast<int64_t>(n);
    return n;
  }

 private:
  platform::File file_;
  int64_t size_;          // the file's size when it was opened
  int64_t position_ = 0;  // next byte to hand out, 0 <= position_ <= size_
};

// The decoder's own faults get the file's path in front; the file system's
// errors already name it.
Status ecmFault(const std::string& path, const Status& fault) {
  return fault.kind() == ErrorKind::kFormat ? fault.withContext(text::shownName(path)) : fault;
}

Result<std::unique_ptr<ecm::ByteInput>> openInput(const std::string& path,
                                                  platform::FileSystem& fs) {
  Result<platform::FileInfo> info = fs.stat(path);
  if (!info.ok()) return info.status();
  Result<platform::File> file = fs.openRead(path);
  if (!file.ok()) return file.status();
  return std::unique_ptr<ecm::ByteInput>(
      std::make_unique<EcmFileInput>(std::move(file).value(), info->size));
}

class EcmSource final : public OnwardTrackSource {
 public:
  EcmSource(std::string path, EcmInputOpener open, int64_t begin, int64_t length)
      : OnwardTrackSource(std::move(path), begin, length), open_(std::move(open)) {}

  // The decoder at the data's first byte.
  Status start() {
    decoder_.reset();
    Result<std::unique_ptr<ecm::ByteInput>> input = open_();
    if (!input.ok()) return input.status();
    input_ = std::move(input).value();
    decoder_ = std::make_unique<ecm::EcmDecoder>(*input_);
    return Status();
  }

  Result<size_t> read(std::span<uint8_t> buffer) override {
    Result<size_t> got = OnwardTrackSource::read(buffer);
    if (got.ok() && position() == length() && !endChecked_) {
      endChecked_ = true;
      if (Status s = checkEnd(); !s.ok()) return s;
    }
    return got;
  }

 private:
  int64_t streamPosition() const override { return decoder_->position(); }
  Status rewindTo(int64_t) override { return start(); }
  Result<size_t> readStream(std::span<uint8_t> out) override {
    Result<size_t> got = decoder_->read(out);
    if (!got.ok()) return ecmFault(name(), got.status());
    return got;
  }

  // At the track's end: when the decoded data ends there too, the end mark
  // and the checksum must follow; otherwise the next track's bytes follow.
  Status checkEnd() {
    std::array<uint8_t, 1> next;
    Result<size_t> got = readStream(next);
    return got.ok() ? Status() : got.status();
  }

  EcmInputOpener open_;  // the ECM file's bytes from its start
  std::unique_ptr<ecm::ByteInput> input_;
  std::unique_ptr<ecm::EcmDecoder> decoder_;  // reads input_; restarted for an earlier offset
  bool endChecked_ = false;  // whether a read has reached the track's end and checked what follows
};

}  // namespace

EcmInputOpener ecmFileInput(const std::string& path, platform::FileSystem& fs) {
  return [path, &fs] { return openInput(path, fs); };
}

Result<std::unique_ptr<TrackSource>> openEcmSource(const std::string& name, EcmInputOpener open,
                                                   int64_t begin, int64_t length) {
  auto source = std::make_unique<EcmSource>(name, std::move(open), begin, length);
  if (Status s = source->start(); !s.ok()) return s;
  return std::unique_ptr<TrackSource>(std::move(source));
}

Result<int64_t> ecmDecodedSize(const std::string& name, const EcmInputOpener& open, int64_t limit) {
  Result<std::unique_ptr<ecm::ByteInput>> input = open();
  if (!input.ok()) return input.status();
  Result<int64_t> size = ecm::decodedSize(**input, limit);
  if (!size.ok()) return ecmFault(name, size.status());
  return size;
}

Result<int64_t> ecmDecodedSize(const std::string& path, platform::FileSystem& fs, int64_t limit) {
  return ecmDecodedSize(path, ecmFileInput(path, fs), limit);
}

}  // namespace patcher::fileops
