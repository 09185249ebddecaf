// The data track rebuilt from 2048-byte sectors, over an arbitrary file:
// whole and partial sectors, a file that ends inside the track.
#include "fuzz/sources/source_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  fuzz_sources::writeInput(data, size);
  // The track as long as the whole sectors, or one sector longer than the file.
  const uint64_t seed = fuzz_sources::seedOf(data, size);
  const int64_t sectors = static_cast<int64_t>(size / 2048) + static_cast<int64_t>(seed % 2);
  const int64_t length = sectors * 2352;
  fuzz_sources::checkSource(
      patcher::fileops::TrackLocation::userDataSectors(fuzz_sources::inputPath(), length), length,
      seed);
  return 0;
}
