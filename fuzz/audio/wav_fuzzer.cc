// Reads the header of arbitrary input; what it accepts must lie inside the file.
#include <cstdint>
#include <cstdlib>

#include "fuzz/audio/input_reads.h"
#include "patcher/audio/wav_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t fileSize = static_cast<int64_t>(size);
  const patcher::audio::ReadAt readAt = checkedReadAt(data, size);
  patcher::Result<patcher::audio::WavSamples> samples =
      patcher::audio::readWavHeader(readAt, fileSize);
  if (samples.ok() &&
      (samples->offset < 0 || samples->bytes < 0 || samples->offset + samples->bytes > fileSize)) {
    std::abort();
  }
  return 0;
}
