/*
 * Presents the samples of a WAV or FLAC file as a track: `silence` zero bytes, then the sample
 * bytes. The size functions ask the header readers alone; the open functions put an
 * AudioTrackSource over a second source that counts from the first sample byte. For WAV that is a
 * range of the file itself. For FLAC it is a decoder that runs forward and is started again for an
 * earlier offset, so reading front to back costs least.
 */
#include "patcher/fileops/audio_source.h"

#include <algorithm>

#include "patcher/audio/flac_reader.h"
#include "patcher/audio/wav_header.h"
#include "patcher/fileops/onward_source.h"
#include "patcher/platform/file.h"
#include "patcher/text/shown_name.h"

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

// The result refers to `file`, which must be neither moved nor closed while it is in use;
// openWavSource() moves its file on only after the header has been read.
audio::ReadAt readerOf(platform::File& file) {
  return [&file](std::span<uint8_t> buffer, int64_t offset) { return file.readAt(buffer, offset); };
}

// A reader's own fault gets the path in front; the file system's errors
// already name it.
Status withPath(const std::string& path, const Status& fault) {
  return fault.kind() == ErrorKind::kInputOutput ? fault : fault.withContext(text::shownName(path));
}
template <typename T>
Result<T> withPath(const std::string& path, Result<T> result) {
  if (result.ok()) return result;
  return withPath(path, result.status());
}

// Silence, then the samples that another source holds.
class AudioTrackSource final : public SizedTrackSource {
 public:
  AudioTrackSource(std::string path, std::unique_ptr<TrackSource> samples, int64_t silence,
                   int64_t length)
      : SizedTrackSource(length),
        path_(std::move(path)),
        samples_(std::move(samples)),
        silence_(silence) {}

  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0) return fileError("readat", path_, "negative offset");
    if (!holds(offset, buffer.size())) return eofError();
    // With 1000 bytes of silence, a read of 300 at offset 900 gives 100 zeros here, then 200 bytes
    // from offset 900 + 100 - 1000 = 0 of the samples.
    const size_t quiet =
        offset < silence_ ? std::min(buffer.size(), static_cast<size_t>(silence_ - offset)) : 0;
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(quiet), uint8_t{0});
    // A read that ends inside the silence must not reach samples_: with the same 1000 bytes, 100
    // bytes at offset 0 would ask it for offset -900.
    if (quiet == buffer.size()) return Status();
    return samples_->readAt(buffer.subspan(quiet), offset + static_cast<int64_t>(quiet) - silence_);
  }

 private:
  std::string path_;
  std::unique_ptr<TrackSource> samples_;  // the file's sample bytes, from the first
  int64_t silence_;                       // zero bytes before the first sample
};

// A FLAC file's samples, decoded onward from the file's start.
class FlacSamplesSource final : public OnwardTrackSource {
 public:
  FlacSamplesSource(std::string path, int64_t sampleBytes, platform::FileSystem& fs)
      : OnwardTrackSource(path, 0, sampleBytes), sampleBytes_(sampleBytes), fs_(fs) {}

  // Opens the file and a decoder at its first byte.
  Status start() {
    // The old decoder goes before file_ is replaced, as it reads through that file.
    // openFlacSource() calls start() before it hands the source out, because streamPosition() and
    // readStream() need samples_.
    samples_.reset();
    Result<platform::File> file = fs_.openRead(name());
    if (!file.ok()) return file.status();
    file_ = std::make_unique<platform::File>(std::move(file).value());
    // The lambda finds file_ through `this` at each call, so the source has to stay at one address
    // while the decoder lives; openFlacSource() keeps it on the heap.
    Result<std::unique_ptr<audio::FlacSamples>> samples = audio::FlacSamples::open(
        [this](std::span<uint8_t> buffer) { return file_->read(buffer); }, sampleBytes_);
    if (!samples.ok()) return fault(samples.status());
    samples_ = std::move(samples).value();
    return Status();
  }

 private:
  // Narrower than withPath(): only a format fault gets the path in front, and other kinds pass as
  // they are.
  Status fault(const Status& status) const {
    return status.kind() == ErrorKind::kFormat ? status.withContext(text::shownName(name()))
                                               : status;
  }

  int64_t streamPosition() const override { return samples_->position(); }
  // The target is not needed: a new decoder starts from the beginning, at or before any target,
  // and what lies between has to be decoded again.
  Status rewindTo(int64_t) override { return start(); }
  // The reader hands out exactly what is asked for, or fails.
  Result<size_t> readStream(std::span<uint8_t> out) override {
    if (Status s = samples_->read(out); !s.ok()) return fault(s);
    return out.size();
  }

  int64_t sampleBytes_;                          // from the stream information
  platform::FileSystem& fs_;                     // where the file is opened again
  // Members are destroyed in reverse order, so keep this one declared before samples_: the decoder
  // then goes before the file it reads.
  std::unique_ptr<platform::File> file_;         // read forward by samples_
  std::unique_ptr<audio::FlacSamples> samples_;  // restarted for an earlier offset
};

}  // namespace

Result<int64_t> wavSampleBytes(const std::string& path, platform::FileSystem& fs) {
  Result<OpenAudio> opened = openAudio(path, fs);
  if (!opened.ok()) return opened.status();
  Result<audio::WavSamples> samples =
      withPath(path, audio::readWavHeader(readerOf(opened->file), opened->size));
  if (!samples.ok()) return samples.status();
  return samples->bytes;
}

Result<int64_t> flacSampleBytes(const std::string& path, platform::FileSystem& fs) {
  Result<OpenAudio> opened = openAudio(path, fs);
  if (!opened.ok()) return opened.status();
  return withPath(path, audio::readFlacSampleBytes(readerOf(opened->file), opened->size));
}

Result<std::unique_ptr<TrackSource>> openWavSource(const std::string& path, int64_t silence,
                                                   int64_t length, platform::FileSystem& fs) {
  Result<OpenAudio> opened = openAudio(path, fs);
  if (!opened.ok()) return opened.status();
  Result<audio::WavSamples> samples =
      withPath(path, audio::readWavHeader(readerOf(opened->file), opened->size));
  if (!samples.ok()) return samples.status();
  return std::unique_ptr<TrackSource>(std::make_unique<AudioTrackSource>(
      path, fileRangeSource(fs, std::move(opened->file), samples->offset, samples->bytes), silence,
      length));
}

Result<std::unique_ptr<TrackSource>> openFlacSource(const std::string& path, int64_t silence,
                                                    int64_t length, platform::FileSystem& fs) {
  // Works on a file handle of its own; start() opens the path again, because the decoder has to
  // read from the first byte.
  Result<int64_t> sampleBytes = flacSampleBytes(path, fs);
  if (!sampleBytes.ok()) return sampleBytes.status();
  auto samples = std::make_unique<FlacSamplesSource>(path, *sampleBytes, fs);
  if (Status s = samples->start(); !s.ok()) return s;
  return std::unique_ptr<TrackSource>(
      std::make_unique<AudioTrackSource>(path, std::move(samples), silence, length));
}

}  // namespace patcher::fileops
