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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixture/disc_files.h"
#include "tools/fixture/synthetic_disc.h"
#include "tools/fixture/xz_writer.h"

namespace {

namespace fs = std::filesystem;

int usage() {
  std::fputs(
      "usage: make_fixture demo DIR\n"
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
