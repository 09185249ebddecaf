// chd_fixture: writes the two-track images that the CHD tests compress with
// chdman (see tests/data/chd/make_chd_files.sh).
//
//   chd_fixture reader DIR   the image for the reader's tests
//   chd_fixture disc DIR     the small synthetic disc of the end-to-end tests
//
// Both write DIR/Track 1.bin, DIR/Track 2.bin and DIR/disc.cue.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/fixture/chd_images.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string kind = argc == 3 ? argv[1] : "";
  if (kind != "reader" && kind != "disc") {
    std::fputs("usage: chd_fixture reader|disc DIR\n", stderr);
    return 2;
  }
  const fixture::TwoTrackImage image =
      kind == "reader" ? fixture::chdReaderImage() : fixture::chdDiscImage();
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
