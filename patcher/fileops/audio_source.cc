#include "patcher/fileops/audio_source.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "patcher/audio/flac_reader.h"
#include "patcher/audio/wav_header.h"
#include "patcher/platform/file.h"

namespace patcher::fileops {
namespace {

// The file and its size, for the header readers.
struct OpenAudio {
  platform::File file;
  int64_t size = 0;
};

Result<OpenAudio> openAudio(const std::string& path, platform::FileSystem& fs) {
  Result<platform::File> file = fs.openRead(path);
  if (!file.ok()) return file.status();
  Result<platform::FileInfo> info = file->info();
  if (!info.ok()) return info.status();
  return OpenAudio{std::move(file).value(), info->size};
}

audio::ReadAt readerOf(platform::File& file) {
  return [&file](std::span<uint8_t> buffer, int64_t offset) { return file.readAt(buffer, offset); };
}

// A header reader's own fault gets the path in front; the file system's
// errors already name it.
template <typename T>
Result<T> withPath(const std::string& path, Result<T> result) {
  if (result.ok() || result.status().kind() == ErrorKind::kInputOutput) return result;
  return result.status().withContext(path);
}

// Silence, then samples: the part common to both kinds of file.
class AudioSource : public SizedTrackSource {
 public:
  AudioSource(int64_t silence, int64_t length) : SizedTrackSource(length), silence_(silence) {}

  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0) return fileError("readat", path(), "negative offset");
    if (!holds(offset, buffer.size())) return eofError();
    const size_t quiet =
        offset < silence_ ? std::min(buffer.size(), static_cast<size_t>(silence_ - offset)) : 0;
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(quiet), uint8_t{0});
    if (quiet == buffer.size()) return Status();
    return readSamples(buffer.subspan(quiet), offset + static_cast<int64_t>(quiet) - silence_);
  }

 protected:
  virtual const std::string& path() const = 0;
  // Exactly buffer.size() sample bytes from `offset` of the samples.
  virtual Status readSamples(std::span<uint8_t> buffer, int64_t offset) = 0;

 private:
  int64_t silence_;  // zero bytes before the first sample
};

class WavSource final : public AudioSource {
 public:
  WavSource(std::string path, platform::File file, audio::WavSamples samples, int64_t silence,
            int64_t length)
      : AudioSource(silence, length),
        path_(std::move(path)),
        file_(std::move(file)),
        samples_(samples) {}

 private:
  const std::string& path() const override { return path_; }
  Status readSamples(std::span<uint8_t> buffer, int64_t offset) override {
    if (static_cast<int64_t>(buffer.size()) > samples_.bytes - offset) return eofError();
    return file_.readAt(buffer, samples_.offset + offset);
  }

  std::string path_;
  platform::File file_;
  audio::WavSamples samples_;  // where the samples are in the file
};

class FlacSource final : public AudioSource {
 public:
  FlacSource(std::string path, int64_t sampleBytes, int64_t silence, int64_t length,
             platform::FileSystem& fs)
      : AudioSource(silence, length), path_(std::move(path)), sampleBytes_(sampleBytes), fs_(fs) {}

  // Opens the file and a decoder at its first byte.
  Status start() {
    samples_.reset();
    Result<platform::File> file = fs_.openRead(path_);
    if (!file.ok()) return file.status();
    file_ = std::make_unique<platform::File>(std::move(file).value());
    Result<std::unique_ptr<audio::FlacSamples>> samples = audio::FlacSamples::open(
        [this](std::span<uint8_t> buffer) { return file_->read(buffer); }, sampleBytes_);
    if (!samples.ok()) return fault(samples.status());
    samples_ = std::move(samples).value();
    return Status();
  }

 private:
  const std::string& path() const override { return path_; }

  Status fault(const Status& status) const {
    return status.kind() == ErrorKind::kFormat ? status.withContext(path_) : status;
  }

  Status readSamples(std::span<uint8_t> buffer, int64_t offset) override {
    if (static_cast<int64_t>(buffer.size()) > sampleBytes_ - offset) return eofError();
    if (offset < samples_->position()) {
      if (Status s = start(); !s.ok()) return s;
    }
    std::array<uint8_t, 1 << 14> scratch;
    while (samples_->position() < offset) {
      const size_t want = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(scratch.size()), offset - samples_->position()));
      if (Status s = samples_->read(std::span(scratch).first(want)); !s.ok()) return fault(s);
    }
    if (Status s = samples_->read(buffer); !s.ok()) return fault(s);
    return Status();
  }

  std::string path_;
  int64_t sampleBytes_;                          // from the stream information
  platform::FileSystem& fs_;                     // where the file is opened again
  std::unique_ptr<platform::File> file_;         // read forward by samples_
  std::unique_ptr<audio::FlacSamples> samples_;  // restarted for an earlier offset
};

}  // namespace

Result<int64_t> wavSampleBytes(const std::string& path) {
  Result<OpenAudio> opened = openAudio(path, platform::systemFileSystem());
  if (!opened.ok()) return opened.status();
  Result<audio::WavSamples> samples =
      withPath(path, audio::readWavHeader(readerOf(opened->file), opened->size));
  if (!samples.ok()) return samples.status();
  return samples->bytes;
}

namespace {

Result<int64_t> flacSampleBytesIn(const std::string& path, platform::FileSystem& fs) {
  Result<OpenAudio> opened = openAudio(path, fs);
  if (!opened.ok()) return opened.status();
  return withPath(path, audio::readFlacSampleBytes(readerOf(opened->file), opened->size));
}

}  // namespace

Result<int64_t> flacSampleBytes(const std::string& path) {
  return flacSampleBytesIn(path, platform::systemFileSystem());
}

Result<std::unique_ptr<TrackSource>> openWavSource(const std::string& path, int64_t silence,
                                                   int64_t length, platform::FileSystem& fs) {
  Result<OpenAudio> opened = openAudio(path, fs);
  if (!opened.ok()) return opened.status();
  Result<audio::WavSamples> samples =
      withPath(path, audio::readWavHeader(readerOf(opened->file), opened->size));
  if (!samples.ok()) return samples.status();
  return std::unique_ptr<TrackSource>(
      new WavSource(path, std::move(opened->file), *samples, silence, length));
}

Result<std::unique_ptr<TrackSource>> openFlacSource(const std::string& path, int64_t silence,
                                                    int64_t length, platform::FileSystem& fs) {
  Result<int64_t> sampleBytes = flacSampleBytesIn(path, fs);
  if (!sampleBytes.ok()) return sampleBytes.status();
  auto source = std::make_unique<FlacSource>(path, *sampleBytes, silence, length, fs);
  if (Status s = source->start(); !s.ok()) return s;
  return std::unique_ptr<TrackSource>(std::move(source));
}

}  // namespace patcher::fileops
