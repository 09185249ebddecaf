#include "patcher/fileops/ecm_source.h"

#include <algorithm>
#include <array>

#include "patcher/ecm/ecm_decoder.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"

namespace patcher::fileops {
namespace {

// The ECM file through positioned reads, so that passing over record data
// costs nothing.
class EcmFileInput final : public ecm::ByteInput {
 public:
  EcmFileInput(platform::File file, int64_t size) : file_(std::move(file)), size_(size) {}

  Result<size_t> read(std::span<uint8_t> buffer) override {
    const size_t n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(buffer.size()), size_ - position_));
    if (Status s = file_.readAt(buffer.first(n), position_); !s.ok()) return s;
    position_ += static_cast<int64_t>(n);
    return n;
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
  return fault.kind() == ErrorKind::kFormat ? fault.withContext(path) : fault;
}

Result<std::unique_ptr<EcmFileInput>> openInput(const std::string& path, platform::FileSystem& fs) {
  Result<platform::FileInfo> info = fs.stat(path);
  if (!info.ok()) return info.status();
  Result<platform::File> file = fs.openRead(path);
  if (!file.ok()) return file.status();
  return std::make_unique<EcmFileInput>(std::move(file).value(), info->size);
}

class EcmSource final : public TrackSource {
 public:
  EcmSource(std::string path, EcmInputOpener open, int64_t begin, int64_t length)
      : path_(std::move(path)), open_(std::move(open)), begin_(begin), length_(length) {}

  Status start() {
    decoder_.reset();
    Result<std::unique_ptr<ecm::ByteInput>> input = open_();
    if (!input.ok()) return input.status();
    input_ = std::move(input).value();
    decoder_ = std::make_unique<ecm::EcmDecoder>(*input_);
    return Status();
  }

  Result<size_t> read(std::span<uint8_t> buffer) override {
    const size_t n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(buffer.size()), length_ - position_));
    if (Status s = readAt(buffer.first(n), position_); !s.ok()) return s;
    position_ += static_cast<int64_t>(n);
    if (position_ == length_ && !endChecked_) {
      endChecked_ = true;
      if (Status s = checkEnd(); !s.ok()) return s;
    }
    return n;
  }

  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0) return fileError("readat", path_, "negative offset");
    if (offset > length_ || static_cast<int64_t>(buffer.size()) > length_ - offset) {
      return eofError();
    }
    const int64_t target = begin_ + offset;
    if (target < decoder_->position()) {
      if (Status s = start(); !s.ok()) return s;
    }
    std::array<uint8_t, 1 << 14> scratch;
    while (decoder_->position() < target) {
      const size_t want = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(scratch.size()), target - decoder_->position()));
      if (Status s = decodeExactly(std::span(scratch).first(want)); !s.ok()) return s;
    }
    return decodeExactly(buffer);
  }

 private:
  Status decoderFault(const Status& fault) const { return ecmFault(path_, fault); }

  Status decodeExactly(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      Result<size_t> got = decoder_->read(out.subspan(done));
      if (!got.ok()) return decoderFault(got.status());
      if (*got == 0) return unexpectedEofError();
      done += *got;
    }
    return Status();
  }

  // At the track's end: when the decoded data ends there too, the end mark
  // and the checksum must follow; otherwise the next track's bytes follow.
  Status checkEnd() {
    if (Status s = readAt({}, length_); !s.ok()) return s;  // the decoder at the end
    std::array<uint8_t, 1> next;
    Result<size_t> got = decoder_->read(next);
    if (!got.ok()) return decoderFault(got.status());
    return Status();
  }

  std::string path_;      // the ECM file's name in the decoder's faults
  EcmInputOpener open_;   // the ECM file's bytes from its start
  int64_t begin_;         // the track's first byte in the decoded data
  int64_t length_;        // the track's byte count
  int64_t position_ = 0;  // next byte of the track to read, 0 <= position_ <= length_
  std::unique_ptr<ecm::ByteInput> input_;
  std::unique_ptr<ecm::EcmDecoder> decoder_;  // reads input_; restarted for an earlier offset
  bool endChecked_ = false;  // whether a read has reached the track's end and checked what follows
};

}  // namespace

Result<std::unique_ptr<TrackSource>> openEcmSource(const std::string& path, int64_t begin,
                                                   int64_t length, platform::FileSystem& fs) {
  return openEcmSource(
      path,
      [path, &fs]() -> Result<std::unique_ptr<ecm::ByteInput>> {
        Result<std::unique_ptr<EcmFileInput>> input = openInput(path, fs);
        if (!input.ok()) return input.status();
        return std::unique_ptr<ecm::ByteInput>(std::move(input).value());
      },
      begin, length);
}

Result<std::unique_ptr<TrackSource>> openEcmSource(const std::string& name, EcmInputOpener open,
                                                   int64_t begin, int64_t length) {
  auto source = std::make_unique<EcmSource>(name, std::move(open), begin, length);
  if (Status s = source->start(); !s.ok()) return s;
  return std::unique_ptr<TrackSource>(std::move(source));
}

Result<int64_t> ecmDecodedSize(const std::string& path) {
  Result<std::unique_ptr<EcmFileInput>> input = openInput(path, platform::systemFileSystem());
  if (!input.ok()) return input.status();
  Result<int64_t> size = ecm::decodedSize(**input);
  if (!size.ok()) return ecmFault(path, size.status());
  return size;
}

Result<int64_t> ecmDecodedSize(const std::string& name, const EcmInputOpener& open) {
  Result<std::unique_ptr<ecm::ByteInput>> input = open();
  if (!input.ok()) return input.status();
  Result<int64_t> size = ecm::decodedSize(**input);
  if (!size.ok()) return ecmFault(name, size.status());
  return size;
}

}  // namespace patcher::fileops
