// A .flac file of CD audio read as the samples a raw audio track holds:
// 16-bit little-endian stereo at 44,100 Hz. The STREAMINFO block says what
// the file holds and how long it is; the frames are decoded by libFLAC as
// they are read, one frame's samples in memory at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "patcher/audio/wav_header.h"
#include "patcher/status/status.h"

namespace patcher::audio {

// The faults, as the program words them (the caller puts the path in front).
inline constexpr const char* kNotFlac = "not a FLAC file (no fLaC stream information)";
inline constexpr const char* kFlacNoLength = "FLAC file does not state its length in samples";
inline constexpr const char* kFlacDamaged = "FLAC audio is damaged (it cannot be decoded)";
inline constexpr const char* kFlacEndsEarly =
    "FLAC audio ends before the samples its stream information states";
inline constexpr const char* kFlacUnsupported = "FLAC audio cannot be read by this build";
// "FLAC audio is not CD audio (16-bit stereo at 44,100 Hz): it is ..."
std::string flacNotCdAudioMessage(unsigned channels, uint32_t sampleRate, unsigned bitsPerSample);

// The byte count of the CD-audio samples of the FLAC file of `fileSize`
// bytes that `readAt` reads (4 bytes a stereo sample), from its stream
// information; every other kind of audio is refused.
Result<int64_t> readFlacSampleBytes(const ReadAt& readAt, int64_t fileSize);

// Up to buffer.size() bytes of the file from where the last call stopped;
// 0 at its end.
using ReadSome = std::function<Result<size_t>(std::span<uint8_t> buffer)>;

// The samples of one FLAC file, decoded forward from its first byte.
class FlacSamples {
 public:
  // `input` hands out the file from its first byte; `sampleBytes` is what
  // readFlacSampleBytes gave for it.
  static Result<std::unique_ptr<FlacSamples>> open(ReadSome input, int64_t sampleBytes);
  ~FlacSamples();
  FlacSamples(const FlacSamples&) = delete;
  FlacSamples& operator=(const FlacSamples&) = delete;

  // Exactly buffer.size() sample bytes from position() on, or kFlacDamaged /
  // kFlacEndsEarly / the input's error; "EOF" past the samples' end.
  Status read(std::span<uint8_t> buffer);
  int64_t position() const { return position_; }

  struct Decoder;  // libFLAC's decoder and what its callbacks fill

 private:
  FlacSamples(ReadSome input, int64_t sampleBytes);
  ReadSome input_;
  int64_t sampleBytes_;
  int64_t position_ = 0;  // sample bytes handed out, 0 <= position_ <= sampleBytes_
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace patcher::audio
