// Arbitrary files as CHD images: opening and reading the tracks must end in
// bytes or one error, never a crash, a hang or an allocation the file does
// not justify. Reading is bounded per track, since a small file may describe
// a whole CD of copied hunks.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "patcher/chd/chd_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("patcher-chd-fuzzer-" + std::to_string(::getpid()) + ".chd"))
                                      .string();
  if (!patcher::platform::writeWholeFile(patcher::platform::systemFileSystem(), path, {data, size},
                                         0600)
           .ok())
    std::abort();

  (void)patcher::chd::readCdTrackList(path);
  patcher::Result<std::unique_ptr<patcher::chd::ChdFile>> chd = patcher::chd::ChdFile::open(path);
  if (!chd.ok()) return 0;
  constexpr int64_t kMaxBytesPerTrack = int64_t{1} << 20;
  std::vector<uint8_t> buffer(size_t{64} << 10);
  for (const patcher::chd::CdTrack& track : (*chd)->tracks()) {
    const int64_t end = std::min(track.byteCount(), kMaxBytesPerTrack);
    for (int64_t offset = 0; offset < end; offset += static_cast<int64_t>(buffer.size())) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(buffer.size(), end - offset));
      if (!(*chd)->readTrack(track, offset, std::span(buffer).first(n)).ok()) break;
    }
    // The track's last bytes, and one past them.
    if (track.byteCount() >= 16) {
      const patcher::Status last =
          (*chd)->readTrack(track, track.byteCount() - 16, std::span(buffer).first(16));
      (void)last;
      if ((*chd)->readTrack(track, track.byteCount() - 15, std::span(buffer).first(16)).ok()) {
        std::abort();
      }
    }
  }
  return 0;
}
