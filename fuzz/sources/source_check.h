// What every track source fuzzer checks: the input is written to a file of
// its own (the sources read files), the track is read in order to its end
// or its first fault, and reads at offsets give the same bytes as the
// reading in order. A source may refuse a file; it must not crash, hang,
// read outside its buffers or disagree with itself.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patcher/fileops/track_source.h"

namespace fuzz_sources {

// The path the input is written to, one per process.
inline const std::string& inputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("patcher_source_fuzz_" + std::to_string(getpid())))
          .string();
  return path;
}

inline void writeInput(const uint8_t* data, size_t size) {
  std::ofstream out(inputPath(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

// Reads the track at `location` of `length` bytes (kept small by the
// callers) in order, then at offsets drawn from `seed`.
inline void checkSource(const patcher::fileops::TrackLocation& location, int64_t length,
                        uint64_t seed) {
  auto source = patcher::fileops::TrackSource::open(location);
  if (!source.ok()) return;
  std::vector<uint8_t> whole;
  std::vector<uint8_t> buffer(1 + seed % 7000);
  for (;;) {
    patcher::Result<size_t> n = (*source)->read(buffer);
    if (!n.ok()) break;
    if (*n == 0) {
      if (static_cast<int64_t>(whole.size()) != length) std::abort();  // ended early, unreported
      break;
    }
    if (*n > buffer.size()) std::abort();
    whole.insert(whole.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    if (static_cast<int64_t>(whole.size()) > length) std::abort();  // past the track's end
  }
  for (int i = 0; i < 4 && length > 0; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const int64_t offset = static_cast<int64_t>((seed >> 20) % static_cast<uint64_t>(length + 1));
    const size_t count = static_cast<size_t>((seed >> 8) % 6000);
    std::vector<uint8_t> part(count);
    const patcher::Status s = (*source)->readAt(part, offset);
    if (!s.ok()) continue;
    if (offset + static_cast<int64_t>(count) > length) std::abort();  // read past the end
    if (offset + static_cast<int64_t>(count) <= static_cast<int64_t>(whole.size()) &&
        !std::equal(part.begin(), part.end(), whole.begin() + offset)) {
      std::abort();  // random access disagrees with the reading in order
    }
  }
}

inline uint64_t seedOf(const uint8_t* data, size_t size) {
  uint64_t seed = size;
  for (size_t i = 0; i < std::min<size_t>(size, 16); ++i) seed = seed * 131 + data[i];
  return seed;
}

}  // namespace fuzz_sources
