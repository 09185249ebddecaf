// The same run from the three layouts a dump may come in: the split track
// files, one merged .bin and a CHD that chdman made of the same small disc
// (tests/data/chd/disc.chd). Each is found by searching its folder as a
// dropped folder is searched, patched, and must give the split layout's
// output byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "patcher/frontend/track_discovery.h"
#include "patcher/patch/pipeline.h"
#include "patcher/platform/paths.h"
#include "tests/end_to_end/small_disc.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/chd_images.h"

namespace patcher {
namespace {

using test_support::chdSmallDisc;
using test_support::expectSplitLayoutsOutput;
using test_support::readFile;
using test_support::SmallDisc;
using test_support::TempDir;
using test_support::writeFile;

namespace native = paths::native;

struct LayoutCase {
  // Names the input folder, the failure trace and, after "out_", the output folder, so it must be
  // unique among the cases.
  const char* folder;
  fileops::TrackLocation::Kind track1;  // how the layout holds Track 1
  // Fills a folder that already exists; it does not create it.
  std::function<void(const std::string& folder, const SmallDisc&)> lay;
};

TEST(Layouts, MergedAndChdGiveTheSplitLayoutsOutput) {
  // Must be the same disc that disc.chd holds, since the output of all three layouts is compared
  // with this one.
  const SmallDisc disc = chdSmallDisc();
  TempDir dir;
  const std::string patchPath = disc.writePatchIn(dir);
  const LayoutCase cases[] = {
      {"split", fileops::TrackLocation::Kind::kWholeFile,
       [](const std::string& folder, const SmallDisc& d) {
         // There is no cue sheet in this layout, so the search has only the two track files to go
         // by.
         writeFile(native::join(folder, "Track 1.bin"), d.image.track1);
         writeFile(native::join(folder, "Track 2.bin"), d.image.track2);
       }},
      {"merged", fileops::TrackLocation::Kind::kFileRange,
       [](const std::string& folder, const SmallDisc& d) {
         // Track 2 follows Track 1 without a gap, so each track is a byte range of the one file.
         writeFile(native::join(folder, "disc.bin"), d.image.track1 + d.image.track2);
         writeFile(native::join(folder, "disc.cue"), d.image.cue);
       }},
      {"chd", fileops::TrackLocation::Kind::kChdTrack,
       [](const std::string& folder, const SmallDisc&) {
         // The CHD is copied from the test data and not built from the disc passed in, which is
         // why that parameter has no name.
         writeFile(native::join(folder, "disc.chd"),
                   readFile(native::join(native::join(PATCHER_TEST_DATA_DIR, "chd"), "disc.chd")));
       }},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir.file(c.folder);
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    c.lay(folder, disc);
    // The sizes the patch expects are handed to the search along with the folder.
    const TrackPair found = findTrackPairInDir(folder, disc.track1Size(), disc.track2Size());
    // Without this check a layout could be found in another form and still give the right output,
    // leaving the intended reader untested.
    EXPECT_EQ(found.track1.kind, c.track1);
    // The output lies beside the input folder and not inside it, and each case has its own, so no
    // run meets the folder of an earlier one.
    const std::string out = dir.file(std::string("out_") + c.folder);
    expectSplitLayoutsOutput(patchPath, found.track1, found.track2, disc, out);
  }
}

// The locations are given to runPatch directly, without a search, so the refusal comes from
// reading the dump and not from failing to find it.
TEST(Layouts, DamagedChdOrWrongMergedDumpIsRefusedBeforeAnythingIsWritten) {
  const SmallDisc disc = chdSmallDisc();
  TempDir dir;
  const std::string patchPath = disc.writePatchIn(dir);
  const std::string out = dir.file("out");

  std::string chd = readFile(native::join(native::join(PATCHER_TEST_DATA_DIR, "chd"), "disc.chd"));
  // Losing a single byte at the end is enough for the file to be refused as truncated.
  chd.resize(chd.size() - 1);
  std::filesystem::create_directories(std::filesystem::u8path(dir.file("disc")));
  const std::string chdPath = native::join(dir.file("disc"), "disc.chd");
  writeFile(chdPath, chd);
  Status run = patch::runPatch(patchPath, fileops::TrackLocation::inChd(chdPath, 1),
                               fileops::TrackLocation::inChd(chdPath, 2), out);
  EXPECT_EQ(run.message(), chdPath + ": CHD file is truncated");
  // Besides proving the refusal, this lets the second run use the same output path without meeting
  // an existing folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(out)));

  std::string merged = disc.image.track1 + disc.image.track2;
  // The last byte of the merged file is the last byte of Track 2, so Track 1 still matches and the
  // mismatch must name Track 2.
  merged.back() = static_cast<char>(merged.back() ^ 1);
  const std::string mergedPath = native::join(dir.file("disc"), "disc.bin");
  writeFile(mergedPath, merged);
  // Offset and length: Track 1 runs from 0, and Track 2 starts where Track 1's length ends.
  run = patch::runPatch(
      patchPath, fileops::TrackLocation::fileRange(mergedPath, 0, disc.track1Size()),
      fileops::TrackLocation::fileRange(mergedPath, disc.track1Size(), disc.track2Size()), out);
  // The byte count shown is the track's, not the file's.
  EXPECT_EQ(
      run.message().rfind(
          "Track 2 mismatch!\n  Expected: " + std::to_string(disc.track2Size()) + " bytes", 0),
      0u)
      << run.message();
  EXPECT_NE(run.message().find("Got     : " + std::to_string(disc.track2Size()) + " bytes"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(out)));
}

}  // namespace
}  // namespace patcher
