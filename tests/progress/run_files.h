// The files of one run for the progress tests: a synthetic disc with
// several digest blocks of 1 MiB in each track and thousands of sectors to
// write, so that every stage with work reports more than once.
#pragma once

#include <filesystem>
#include <string>

#include "patcher/platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/patch_writer.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher::test_support {

// The files' bytes, made once for every test.
struct ProgressDisc {
  std::string track1, track2, patch;
};
inline const ProgressDisc& progressDisc() {
  static const ProgressDisc disc = [] {
    const fixture::DiscPlan plan = fixture::standardPlan(2000, 2352 * 300, true);
    return ProgressDisc{fixture::originalTrack1(plan), fixture::track2(plan),
                        fixture::writePatch(fixture::buildDisc(plan).patch)};
  }();
  return disc;
}

// disc/Track 1.bin, disc/Track 2.bin and p.imgpatch in a fresh folder, and
// the output folder's name there.
struct RunFiles {
  TempDir dir;
  std::string patch = dir.file("p.imgpatch");
  std::string track1, track2;
  std::string out = dir.file("out");

  RunFiles() {
    const std::string disc = dir.file("disc");
    std::filesystem::create_directories(std::filesystem::u8path(disc));
    track1 = paths::native::join(disc, "Track 1.bin");
    track2 = paths::native::join(disc, "Track 2.bin");
    writeFile(track1, progressDisc().track1);
    writeFile(track2, progressDisc().track2);
    writeFile(patch, progressDisc().patch);
  }
};

}  // namespace patcher::test_support
