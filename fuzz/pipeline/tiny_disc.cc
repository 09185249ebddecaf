/*
 * Builds the patches that seed a fuzzer from small disc plans. Each seed takes the same path:
 * buildDisc turns a plan into a disc, and writePatch turns that disc's patch into bytes. The
 * hand-made plans start from bare(), which borrows the original's sizes and seed from
 * originalPlan(), so they all describe one original.
 */
#include "fuzz/pipeline/tiny_disc.h"

#include "tools/fixture/patch_writer.h"

namespace tiny_disc {
namespace {

constexpr int64_t kSectors = 16;
// 7073 bytes: the extra 17 make Track 2 end inside a sector.
constexpr int64_t kTrack2Bytes = 3 * 2352 + 17;
constexpr int64_t kSectorBytes = 2352;

// The same original disc with no edits at all.
fixture::DiscPlan bare() {
  const fixture::DiscPlan original = originalPlan();
  fixture::DiscPlan plan;
  plan.originalSectors = original.originalSectors;
  plan.track2Bytes = original.track2Bytes;
  plan.seed = original.seed;
  plan.cueText = "FILE \"Track1.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n";
  plan.targetTrack1Bytes = kSectors * kSectorBytes;
  return plan;
}

}  // namespace

fixture::DiscPlan originalPlan() {
  return fixture::standardPlan(kSectors, kTrack2Bytes, /*grow=*/true, /*unit=*/1);
}

std::vector<std::pair<std::string, std::string>> seedPatches() {
  std::vector<std::pair<std::string, std::string>> seeds;
  seeds.emplace_back("standard.imgpatch",
                     fixture::writePatch(fixture::buildDisc(originalPlan()).patch));

  fixture::DiscPlan one = bare();
  // 18 sectors: LBA 16 comes from otherRuns, while 17 is in no list.
  one.targetTrack1Bytes = (kSectors + 2) * kSectorBytes;
  one.bases = {{"prg", {4, 2}}, {"chr", {0, 1}}, {"w", {9, 1}}};
  one.changedLbas = {2};
  // No run is longer than its base: LBAs 8 and 9 pair with prg's sectors 4 and 5.
  one.prgFiles = {{8, 2}};
  one.chrFiles = {{0, 1}};
  one.wFiles = {{12, 1}};
  one.otherRuns = {{16, 1}};
  one.rawOverrideLbas = {5};
  fixture::BuiltDisc oneDisc = fixture::buildDisc(one);
  // One check per stream, set after building and before writing.
  oneDisc.patch.checks = {fixture::XzCheck::None,  fixture::XzCheck::Crc32,
                          fixture::XzCheck::Crc64, fixture::XzCheck::Sha256,
                          fixture::XzCheck::Crc32, fixture::XzCheck::None};
  seeds.emplace_back("one_of_each.imgpatch", fixture::writePatch(oneDisc.patch));

  seeds.emplace_back("no_lists.imgpatch", fixture::writePatch(fixture::buildDisc(bare()).patch));

  fixture::DiscPlan grown = bare();
  grown.targetTrack1Bytes = (kSectors + 3) * kSectorBytes;
  seeds.emplace_back("grown_with_zeros.imgpatch",
                     fixture::writePatch(fixture::buildDisc(grown).patch));
  return seeds;
}

}  // namespace tiny_disc
