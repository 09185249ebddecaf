// Reads the header of arbitrary input; what it accepts must lie inside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "patcher/audio/wav_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t fileSize = static_cast<int64_t>(size);
  const patcher::audio::ReadAt readAt = [&](std::span<uint8_t> buffer, int64_t offset) {
    if (offset < 0 || offset > fileSize ||
        static_cast<int64_t>(buffer.size()) > fileSize - offset) {
      std::abort();  // the reader asked for bytes it had not checked were there
    }
    std::memcpy(buffer.data(), data + offset, buffer.size());
    return patcher::Status();
  };
  patcher::Result<patcher::audio::WavSamples> samples =
      patcher::audio::readWavHeader(readAt, fileSize);
  if (samples.ok() &&
      (samples->offset < 0 || samples->bytes < 0 || samples->offset + samples->bytes > fileSize)) {
    std::abort();
  }
  return 0;
}
