// A range of an ECM file's decoded data, over an arbitrary file: the size
// the record heads give, a range inside it, a decoder restarted for an
// earlier offset, the end mark and checksum met at the range's end.
#include "fuzz/sources/source_check.h"
#include "patcher/fileops/ecm_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  fuzz_sources::writeInput(data, size);
  patcher::Result<int64_t> decoded = patcher::fileops::ecmDecodedSize(
      fuzz_sources::inputPath(), patcher::platform::systemFileSystem(), int64_t{16} << 20);
  if (!decoded.ok() || *decoded > (16 << 20)) return 0;
  const uint64_t seed = fuzz_sources::seedOf(data, size);
  const int64_t begin = *decoded > 0 ? static_cast<int64_t>(seed % 3) * (*decoded / 3) : 0;
  const int64_t length = *decoded - begin;
  fuzz_sources::checkSource(
      patcher::fileops::TrackLocation::inEcm(fuzz_sources::inputPath(), begin, length), length,
      seed);
  return 0;
}
