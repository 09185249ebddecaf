// chd_fixture: writes the two-track images that the CHD tests compress with
// chdman (see tests/data/chd/make_chd_files.sh).
//
//   chd_fixture reader DIR   the image for the reader's tests
//   chd_fixture disc DIR     the small synthetic disc of the end-to-end tests
//   chd_fixture rip DIR      the small disc of the rip tests (its Track 2 is
//                            what tests/data/rips/make_rip_files.sh has sox
//                            and flac store)
//
// Both write DIR/Track 1.bin, DIR/Track 2.bin and DIR/disc.cue.
//
//   chd_fixture written DIR  the program's own CHD writer's files of both
//                            images, DIR/written_reader.chd and
//                            DIR/written_disc.chd (seeds of the CHD fuzzer)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "patcher/chd/chd_writer.h"
#include "tools/fixture/chd_images.h"

namespace {

// The CHD writer's file of `image`, whose Track 2 has `pregap` frames of pregap.
bool writeChd(const fixture::TwoTrackImage& image, int pregap, const std::string& path) {
  auto reader = [](const std::string& bytes) {
    return [&bytes](int64_t offset, std::span<uint8_t> out) {
      if (offset < 0 || static_cast<size_t>(offset) + out.size() > bytes.size()) {
        return patcher::Status::error("EOF");
      }
      std::copy_n(bytes.data() + offset, out.size(), out.data());
      return patcher::Status();
    };
  };
  const patcher::chd::CdTrackImage tracks[] = {
      {"MODE1_RAW", static_cast<int64_t>(image.track1.size() / 2352), 0, reader(image.track1)},
      {"AUDIO", static_cast<int64_t>(image.track2.size() / 2352), pregap, reader(image.track2)},
  };
  std::filesystem::remove(path);
  const patcher::Status s = patcher::chd::writeCdChd(path, tracks, 1);
  if (!s.ok()) std::fprintf(stderr, "chd_fixture: %s\n", s.message().c_str());
  return s.ok();
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string kind = argc == 3 ? argv[1] : "";
  if (kind != "reader" && kind != "disc" && kind != "rip" && kind != "written") {
    std::fputs("usage: chd_fixture reader|disc|rip|written DIR\n", stderr);
    return 2;
  }
  if (kind == "written") {
    const std::string dir = argv[2];
    return writeChd(fixture::chdReaderImage(), 10, dir + "/written_reader.chd") &&
                   writeChd(fixture::chdDiscImage(), 2, dir + "/written_disc.chd")
               ? 0
               : 1;
  }
  const fixture::TwoTrackImage image = kind == "reader" ? fixture::chdReaderImage()
                                       : kind == "rip"  ? fixture::ripDiscImage()
                                                        : fixture::chdDiscImage();
  const fs::path dir = argv[2];
  std::error_code error;
  fs::create_directories(dir, error);
  const std::pair<const char*, const std::string*> files[] = {
      {"Track 1.bin", &image.track1}, {"Track 2.bin", &image.track2}, {"disc.cue", &image.cue}};
  for (const auto& [name, bytes] : files) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out) {
      std::fprintf(stderr, "chd_fixture: cannot write %s\n", (dir / name).string().c_str());
      return 1;
    }
  }
  return 0;
}
