// The header of a .wav file: where its samples are, and whether they are CD
// audio (16-bit stereo PCM at 44,100 Hz), whose bytes are exactly a raw
// audio track's. The RIFF chunks are read one by one up to the "data"
// chunk; chunks the program has no use for (LIST, fact, cue , ...) are
// passed over, and a WAVE_FORMAT_EXTENSIBLE header counts as PCM when its
// sub-format is PCM.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "patcher/status/status.h"

namespace patcher::audio {

// Where the samples are in the file.
struct WavSamples {
  int64_t offset = 0;  // the first sample byte
  int64_t bytes = 0;   // the samples' byte count
};

// Reads exactly buffer.size() bytes at `offset` of the file, or fails.
using ReadAt = std::function<Status(std::span<uint8_t> buffer, int64_t offset)>;

// The faults, as the program words them (the caller puts the path in front).
inline constexpr const char* kNotWav = "not a WAV file (no RIFF WAVE header)";
inline constexpr const char* kNoFormat = "WAV file has no format chunk before its samples";
inline constexpr const char* kNoSamples = "WAV file has no data chunk";
inline constexpr const char* kCutShort = "WAV file is cut short (a chunk runs past its end)";
// "WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is ..."
std::string notCdAudioMessage(unsigned formatTag, unsigned channels, uint32_t sampleRate,
                              unsigned bitsPerSample);
// A format chunk too short to hold what every PCM header has:
// "WAV file's format chunk is N bytes long, too short for a PCM format (16 bytes)"
std::string shortFormatMessage(int64_t chunkSize);
// A header that says CD audio but whose derived fields disagree with it:
// "WAV file's format chunk does not add up: it says 16-bit stereo PCM at
// 44,100 Hz, but a block of N bytes and M bytes a second (CD audio has 4 and 176,400)"
std::string inconsistentFormatMessage(unsigned blockAlign, uint32_t byteRate);

// Parses the header of the WAV file of `fileSize` bytes that `readAt` reads.
Result<WavSamples> readWavHeader(const ReadAt& readAt, int64_t fileSize);

}  // namespace patcher::audio
