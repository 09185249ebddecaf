// make_fixture: synthetic discs and matching patch files, for the demo and
// for benchmarks.
//
//   make_fixture demo DIR
//       a small disc (48 sectors) and a patch that uses all six streams
//   make_fixture disc --sectors N --track2-bytes B --out DIR
//                     [--shrink] [--unit U] [--seed S] [--expected]
//       the same kind of disc and patch at any size (204813 sectors and
//       2869440 bytes give the retail sizes); --expected also writes the
//       rebuilt Track 1 that the patch must produce
//
// Both write DIR/disc/Track 1.bin, DIR/disc/Track 2.bin and
// DIR/halvern_brisklow_r5.imgpatch.
//
//   make_fixture layouts DIR
//       the small disc of the layout tests in several layouts, each in a
//       folder of its own (split, merged, ecm, subchannel, and other: a
//       split dump of another disc), and DIR/halvern_brisklow_r5.imgpatch;
//       the archive tests pack them with real archivers
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixture/chd_images.h"
#include "tools/fixture/disc_files.h"
#include "tools/fixture/ecm_writer.h"
#include "tools/fixture/patch_writer.h"
#include "tools/fixture/subchannel_images.h"
#include "tools/fixture/synthetic_disc.h"
#include "tools/fixture/xz_writer.h"

namespace {

namespace fs = std::filesystem;

int usage() {
  std::fputs(
      "usage: make_fixture demo DIR\n"
      "       make_fixture layouts DIR\n"
      "       make_fixture disc --sectors N --track2-bytes B --out DIR [--shrink] [--unit U]\n"
      "                         [--seed S] [--expected]\n",
      stderr);
  return 2;
}

int writeFixture(const fixture::DiscPlan& plan, const fs::path& dir, bool expected) {
  const fixture::BuiltDisc disc = fixture::buildDisc(plan);
  if (!fixture::writeDiscFiles(plan, disc, dir, "halvern_brisklow_r5.imgpatch", expected,
                               "make_fixture")) {
    return 1;
  }
  std::printf("disc: %s (%lld bytes), %s (%lld bytes)\n",
              (dir / "disc" / "Track 1.bin").string().c_str(),
              static_cast<long long>(disc.patch.origTrack1Bytes),
              (dir / "disc" / "Track 2.bin").string().c_str(),
              static_cast<long long>(disc.patch.origTrack2Bytes));
  std::printf("patch: %s (streams %s)\n", (dir / "halvern_brisklow_r5.imgpatch").string().c_str(),
              fixture::haveLiblzma() ? "compressed with liblzma" : "stored in LZMA2 chunks");
  std::printf("rebuilt Track 1 must be %lld bytes, SHA-256 %s\n",
              static_cast<long long>(disc.patch.targetTrack1Bytes),
              disc.patch.targetTrack1Sha256.c_str());
  return 0;
}

bool writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

int writeLayouts(const fs::path& dir) {
  const fixture::BuiltDisc built = fixture::buildDisc(fixture::chdDiscPlan());
  const fixture::TwoTrackImage image = fixture::chdDiscImage();
  std::string otherTrack1 = image.track1;
  otherTrack1[5000] = static_cast<char>(otherTrack1[5000] ^ 1);
  const std::pair<const char*, std::string> files[] = {
      {"halvern_brisklow_r5.imgpatch", fixture::writePatch(built.patch)},
      {"split/Track 1.bin", image.track1},
      {"split/Track 2.bin", image.track2},
      {"merged/disc.bin", image.track1 + image.track2},
      {"merged/disc.cue", image.cue},
      {"ecm/Track 1.bin.ecm", fixture::ecmImage(image.track1)},
      {"ecm/Track 2.bin.ecm", fixture::ecmImage(image.track2)},
      {"subchannel/disc.img", fixture::withSubchannel(image.track1 + image.track2, 1)},
      {"other/Track 1.bin", otherTrack1},
      {"other/Track 2.bin", image.track2},
  };
  for (const auto& [name, bytes] : files) {
    if (!writeBytes(dir / fs::u8path(name), bytes)) {
      std::fprintf(stderr, "make_fixture: cannot write %s\n", (dir / name).string().c_str());
      return 1;
    }
  }
  std::printf("layouts: %s (Track 1 %zu bytes, Track 2 %zu bytes)\n", dir.string().c_str(),
              image.track1.size(), image.track2.size());
  return 0;
}

bool parseNumber(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "demo") {
      return writeFixture(fixture::standardPlan(48, 5 * 2352, /*grow=*/true), args[1], false);
    }
    if (args.size() == 2 && args[0] == "layouts") return writeLayouts(args[1]);
    if (!args.empty() && args[0] == "disc") {
      long long sectors = -1, track2Bytes = -1, unit = 0, seed = 1;
      bool grow = true, expected = false;
      std::string out;
      for (size_t i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--shrink") {
          grow = false;
        } else if (args[i] == "--expected") {
          expected = true;
        } else if (args[i] == "--out" && hasValue) {
          out = args[++i];
        } else if (args[i] == "--sectors" && hasValue &&
                   parseNumber(args[i + 1].c_str(), sectors)) {
          ++i;
        } else if (args[i] == "--track2-bytes" && hasValue &&
                   parseNumber(args[i + 1].c_str(), track2Bytes)) {
          ++i;
        } else if (args[i] == "--unit" && hasValue && parseNumber(args[i + 1].c_str(), unit)) {
          ++i;
        } else if (args[i] == "--seed" && hasValue && parseNumber(args[i + 1].c_str(), seed)) {
          ++i;
        } else {
          return usage();
        }
      }
      if (sectors < 0 || track2Bytes < 0 || out.empty()) return usage();
      return writeFixture(
          fixture::standardPlan(sectors, track2Bytes, grow, unit, static_cast<uint64_t>(seed)), out,
          expected);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_fixture: %s\n", e.what());
    return 1;
  }
  return usage();
}
