// The small synthetic discs of the layout tests, each with the patch made
// for it, and the check that a run from any layout writes what the run from
// the split track files writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "patcher/fileops/track_source.h"
#include "patcher/patch/pipeline.h"
#include "patcher/platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/chd_images.h"
#include "tools/fixture/patch_writer.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher::test_support {

struct SmallDisc {
  fixture::BuiltDisc built;
  fixture::TwoTrackImage image;

  std::string whole() const { return image.track1 + image.track2; }
  int64_t track1Size() const { return static_cast<int64_t>(image.track1.size()); }
  int64_t track2Size() const { return static_cast<int64_t>(image.track2.size()); }

  // Writes the disc's patch under the name players get it by, in `dir`.
  std::string writePatchIn(const TempDir& dir) const {
    const std::string path = dir.file("halvern_brisklow_r5.imgpatch");
    writeFile(path, fixture::writePatch(built.patch));
    return path;
  }
};

// The disc of the CHD test files (tests/data/chd/disc.chd and its tracks).
inline SmallDisc chdSmallDisc() {
  return {fixture::buildDisc(fixture::chdDiscPlan()), fixture::chdDiscImage()};
}

// The disc of the rip test files.
inline SmallDisc ripSmallDisc() {
  return {fixture::buildDisc(fixture::ripDiscPlan()), fixture::ripDiscImage()};
}

// Runs `patchPath` on the two tracks into the new folder `out`, which must
// then hold the split layout's output for `disc`, byte for byte.
inline void expectSplitLayoutsOutput(const std::string& patchPath,
                                     const fileops::TrackLocation& track1,
                                     const fileops::TrackLocation& track2, const SmallDisc& disc,
                                     const std::string& out) {
  namespace native = paths::native;
  Status run = patch::runPatch(patchPath, track1, track2, out);
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_TRUE(readFile(native::join(out, "Track1.bin")) == fixture::modifiedTrack1(disc.built));
  EXPECT_TRUE(readFile(native::join(out, "Track2.bin")) == disc.image.track2);
  EXPECT_EQ(readFile(native::join(out, "disc.cue")), disc.built.patch.cueText);
}

}  // namespace patcher::test_support
