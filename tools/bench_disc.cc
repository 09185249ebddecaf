// bench_disc: the full-size benchmark's data set.
//
//   bench_disc DIR
//   bench_disc --all-rewritten DIR
//   bench_disc --compressible DIR
//
// writes a retail-size synthetic disc (DIR/disc/Track 1.bin of 204,813 Mode 1
// sectors, DIR/disc/Track 2.bin of 2,869,440 bytes), a patch that changes
// about 40 MB of user data through all six streams (DIR/bench.imgpatch), the
// Track 1 that the patch must produce (DIR/expected_Track1.bin).
//
// With --all-rewritten it writes, from the DIR/disc/Track 1.bin made before,
// DIR/all_rewritten_Track1.bin: every sector rewritten as a valid Mode 1
// sector whose user data differs from the original's in one byte, as a
// translation that touches the whole disc would (every sector goes into a
// patch, and the data compresses as the original's does).
//
// With --compressible it writes the same files as the first form for a disc
// whose user data compresses to about half, as a real game's does (the
// first form's barely compresses): for the codecs' share of CHD times.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/fixture/disc_files.h"
#include "tools/fixture/reference_sector.h"
#include "tools/fixture/synthetic_disc.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSectors = 204813;
constexpr int64_t kTrack2Bytes = 2869440;

// About 19,600 rewritten sectors (40 MB of user data): changed sectors spread
// over the whole disc, delta runs against three bases of different sizes,
// 10 MB of sectors appended past the original end, and a few raw sectors.
fixture::DiscPlan benchPlan(fixture::UserDataKind dataKind) {
  fixture::DiscPlan plan;
  plan.dataKind = dataKind;
  plan.originalSectors = kSectors;
  plan.track2Bytes = kTrack2Bytes;
  plan.seed = 9;
  plan.cueText = fixture::kStandardCueText;
  const int64_t appended = 5120;
  plan.targetTrack1Bytes = (kSectors + appended) * static_cast<int64_t>(fixture::kRawSectorSize);
  plan.bases = {{"prg", {20000, 2000}}, {"chr", {60000, 3000}}, {"w", {120000, 1500}}};
  for (int64_t i = 0; i < 6000; ++i) plan.changedLbas.push_back(1000 + 33 * i);
  for (int64_t j = 0; j < 5; ++j) {
    plan.prgFiles.push_back({30000 + 7000 * j, 500});
    plan.chrFiles.push_back({70000 + 9000 * j, 700});
    plan.wFiles.push_back({130000 + 12000 * j, 500});
  }
  plan.otherRuns = {{kSectors, appended}};
  plan.rawOverrideLbas = {16, 17, 500, 50000, 100000, 150000, 200000, kSectors + appended - 1};
  return plan;
}

int writeBenchDisc(const fs::path& dir, fixture::UserDataKind dataKind) {
  const fixture::DiscPlan plan = benchPlan(dataKind);
  const fixture::BuiltDisc disc = fixture::buildDisc(plan);
  if (!fixture::writeDiscFiles(plan, disc, dir, "bench.imgpatch", true, "bench_disc")) return 1;
  std::printf("bench_disc: %s written; rebuilt Track 1 is %lld bytes, SHA-256 %s\n",
              dir.string().c_str(), static_cast<long long>(disc.patch.targetTrack1Bytes),
              disc.patch.targetTrack1Sha256.c_str());
  return 0;
}

int writeAllRewritten(const fs::path& dir) {
  std::ifstream original(dir / "disc" / "Track 1.bin", std::ios::binary);
  std::ofstream modified(dir / "all_rewritten_Track1.bin", std::ios::binary | std::ios::trunc);
  if (!original || !modified) {
    std::fputs("bench_disc: cannot open DIR/disc/Track 1.bin or write beside it\n", stderr);
    return 1;
  }
  std::string sector(fixture::kRawSectorSize, '\0');
  int64_t lba = 0;
  for (; original.read(sector.data(), static_cast<std::streamsize>(sector.size())); ++lba) {
    std::string userData(fixture::userDataOf(sector));
    userData[static_cast<size_t>(lba * 97) % userData.size()] ^= 0x5A;
    const std::string rebuilt = fixture::referenceMode1Sector(lba, userData);
    modified.write(rebuilt.data(), static_cast<std::streamsize>(rebuilt.size()));
  }
  if (!modified.flush() || lba != kSectors) {
    std::fputs("bench_disc: writing all_rewritten_Track1.bin failed\n", stderr);
    return 1;
  }
  std::printf("bench_disc: %s written, %lld sectors rewritten\n",
              (dir / "all_rewritten_Track1.bin").string().c_str(), static_cast<long long>(lba));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string form = argc == 3 ? argv[1] : "";
  if (argc != 2 && form != "--all-rewritten" && form != "--compressible") {
    std::fputs("usage: bench_disc [--all-rewritten | --compressible] DIR\n", stderr);
    return 2;
  }
  try {
    if (form == "--all-rewritten") return writeAllRewritten(argv[2]);
    if (form == "--compressible")
      return writeBenchDisc(argv[2], fixture::UserDataKind::kCompressible);
    return writeBenchDisc(argv[1], fixture::UserDataKind::kMostlyRandom);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_disc: %s\n", e.what());
    return 1;
  }
}
