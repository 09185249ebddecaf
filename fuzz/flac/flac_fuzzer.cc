// Reads arbitrary input as a FLAC file of CD audio: its stream information,
// then its samples decoded to their end or the first fault, in reads of
// varying length. What the header accepts must be CD audio of a size that
// the decoder either gives whole or reports as damaged or cut short.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/audio/input_reads.h"
#include "patcher/audio/flac_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t fileSize = static_cast<int64_t>(size);
  const patcher::audio::ReadAt readAt = checkedReadAt(data, size);
  patcher::Result<int64_t> sampleBytes = patcher::audio::readFlacSampleBytes(readAt, fileSize);
  if (!sampleBytes.ok()) return 0;
  if (*sampleBytes <= 0 || *sampleBytes % 4 != 0) std::abort();
  size_t position = 0;
  auto samples = patcher::audio::FlacSamples::open(
      [&](std::span<uint8_t> buffer) -> patcher::Result<size_t> {
        const size_t n = std::min({buffer.size(), size - position, 1 + position % 977});
        std::memcpy(buffer.data(), data + position, n);
        position += n;
        return n;
      },
      *sampleBytes);
  if (!samples.ok()) return 0;
  // Samples of more than a few seconds are not decoded: the stated length
  // is the input's to choose, the work is not.
  const int64_t wanted = std::min<int64_t>(*sampleBytes, 1 << 22);
  std::vector<uint8_t> buffer(4099);
  int64_t done = 0;
  while (done < wanted) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(buffer.size(), wanted - done));
    if (!(*samples)->read(std::span(buffer).first(n)).ok()) return 0;
    done += static_cast<int64_t>(n);
    if ((*samples)->position() != done) std::abort();
  }
  return 0;
}
