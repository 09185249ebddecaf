// bench_disc: the full-size benchmark's data set.
//
//   bench_disc DIR
//
// writes a retail-size synthetic disc (DIR/disc/Track 1.bin of 204,813 Mode 1
// sectors, DIR/disc/Track 2.bin of 2,869,440 bytes), a patch that changes
// about 40 MB of user data through all six streams (DIR/bench.imgpatch), the
// Track 1 that the patch must produce (DIR/expected_Track1.bin).
#include <cstdio>
#include <filesystem>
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
fixture::DiscPlan benchPlan() {
  fixture::DiscPlan plan;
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

int writeBenchDisc(const fs::path& dir) {
  const fixture::DiscPlan plan = benchPlan();
  const fixture::BuiltDisc disc = fixture::buildDisc(plan);
  if (!fixture::writeDiscFiles(plan, disc, dir, "bench.imgpatch", true, "bench_disc")) return 1;
  std::printf("bench_disc: %s written; rebuilt Track 1 is %lld bytes, SHA-256 %s\n",
              dir.string().c_str(), static_cast<long long>(disc.patch.targetTrack1Bytes),
              disc.patch.targetTrack1Sha256.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench_disc DIR\n", stderr);
    return 2;
  }
  try {
    return writeBenchDisc(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_disc: %s\n", e.what());
    return 1;
  }
}
