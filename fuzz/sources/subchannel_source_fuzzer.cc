// Sectors stored with their subchannel, over an arbitrary file: a range that
// starts at a later sector, a file cut inside a sector or its subchannel.
#include "fuzz/sources/source_check.h"
#include "patcher/fileops/subchannel_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  fuzz_sources::writeInput(data, size);
  const uint64_t seed = fuzz_sources::seedOf(data, size);
  const int64_t sectors = static_cast<int64_t>(size) / patcher::fileops::kSectorWithSubchannelSize +
                          static_cast<int64_t>(seed % 2);
  const int64_t first = sectors > 0 ? static_cast<int64_t>(seed >> 8) % sectors : 0;
  const int64_t length = (sectors - first) * 2352 - static_cast<int64_t>((seed >> 16) % 2352);
  if (length < 0) return 0;
  fuzz_sources::checkSource(patcher::fileops::TrackLocation::subchannelRange(
                                fuzz_sources::inputPath(), first * 2352, length),
                            length, seed);
  return 0;
}
