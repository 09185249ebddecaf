// The layouts searched after the split, merged and CHD ones: raw images
// under other names, sectors with subchannel, ECM files, and tracks in
// different forms side by side. Each folder is searched as a dropped folder
// is, patched, and must give the split layout's output byte for byte; the
// stored forms come from the fixture's own writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "patcher/frontend/track_discovery.h"
#include "patcher/patch/pipeline.h"
#include "patcher/platform/paths.h"
#include "tests/end_to_end/small_disc.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/chd_images.h"
#include "tools/fixture/ecm_writer.h"
#include "tools/fixture/subchannel_images.h"

namespace patcher {
namespace {

using test_support::chdSmallDisc;
using test_support::expectSplitLayoutsOutput;
using test_support::SmallDisc;
using test_support::TempDir;
using test_support::writeFile;

namespace native = paths::native;

// A file of the folder: its name and its bytes, made from the disc.
struct StoredFile {
  // May contain a subfolder, such as "a/Track 1.bin", so whoever writes the file must create its
  // parent first.
  const char* name;
  // A function and not the bytes themselves, so a table row can name one of the makers below or a
  // lambda that returns damaged data.
  std::function<std::string(const SmallDisc&)> bytes;
};

// These makers share one signature so that the tables can use them by name. Each works from the
// same disc, so every layout stores the same two tracks.
std::string whole(const SmallDisc& d) { return d.whole(); }
std::string track1(const SmallDisc& d) { return d.image.track1; }
std::string track2(const SmallDisc& d) { return d.image.track2; }
std::string cue(const SmallDisc& d) { return d.image.cue; }
// The subchannel goes over the joined tracks here, while the two makers below treat each track as
// a file of its own.
std::string wholeWithSubchannel(const SmallDisc& d) {
  return fixture::withSubchannel(d.whole(), 1);
}
std::string track1WithSubchannel(const SmallDisc& d) {
  return fixture::withSubchannel(d.image.track1, 2);
}
std::string track2WithSubchannel(const SmallDisc& d) {
  return fixture::withSubchannel(d.image.track2, 3);
}
std::string wholeEcm(const SmallDisc& d) { return fixture::ecmImage(d.whole()); }
std::string track1Ecm(const SmallDisc& d) { return fixture::ecmImage(d.image.track1); }
std::string track2Ecm(const SmallDisc& d) { return fixture::ecmImage(d.image.track2); }
// Stands in for .ccd and .mds files. It describes no tracks, so the cases that use it pass only if
// the image is found without help from the descriptor.
std::string text(const SmallDisc&) { return "descriptor\n"; }
std::string subchannelOnly(const SmallDisc& d) {
  // Gives 96 bytes for each 2352-byte sector, so 10 sectors make 960 bytes. The file holds no
  // track data and must not be taken for the image beside it.
  return std::string(static_cast<size_t>(d.track1Size() + d.track2Size()) / 2352 * 96, '\x40');
}

using fileops::TrackLocation;
using Kind = TrackLocation::Kind;

struct LayoutCase {
  const char* folder;
  std::vector<StoredFile> files;
  // The two kinds are kept apart because a folder may hold its tracks in different forms, such as
  // an ECM file beside a plain one.
  Kind track1Kind;
  Kind track2Kind;
};

TEST(OtherLayouts, GiveTheSplitLayoutsOutput) {
  const SmallDisc disc = chdSmallDisc();
  TempDir dir;
  const std::string patchPath = disc.writePatchIn(dir);
  // The kinds show which reader a layout must reach: plain images become file ranges even with a
  // cue sheet or descriptor beside them, while subchannel and ECM images keep kinds of their own.
  const LayoutCase cases[] = {
      {"clonecd",
       {{"disc.ccd", text}, {"disc.img", whole}, {"disc.sub", subchannelOnly}},
       Kind::kFileRange,
       Kind::kFileRange},
      {"clonecd_without_ccd", {{"disc.IMG", whole}}, Kind::kFileRange, Kind::kFileRange},
      {"alcohol", {{"disc.mdf", whole}, {"disc.mds", text}}, Kind::kFileRange, Kind::kFileRange},
      {"iso", {{"disc.iso", whole}, {"disc.cue", cue}}, Kind::kFileRange, Kind::kFileRange},
      {"raw", {{"disc.raw", whole}}, Kind::kFileRange, Kind::kFileRange},
      {"subchannel_whole_disc",
       {{"disc.mdf", wholeWithSubchannel}, {"disc.mds", text}},
       Kind::kSubchannelRange,
       Kind::kSubchannelRange},
      {"subchannel_per_track",
       {{"Track 1.bin", track1WithSubchannel}, {"Track 2.bin", track2WithSubchannel}},
       Kind::kSubchannelRange,
       Kind::kSubchannelRange},
      {"ecm_whole_disc",
       {{"disc.bin.ecm", wholeEcm}, {"disc.cue", cue}},
       Kind::kEcmRange,
       Kind::kEcmRange},
      {"ecm_per_track",
       {{"Track 1.bin.ecm", track1Ecm}, {"Track 2.bin.ecm", track2Ecm}},
       Kind::kEcmRange,
       Kind::kEcmRange},
      {"ecm_and_plain",
       {{"Track 1.bin.ecm", track1Ecm}, {"Track 2.bin", track2}},
       Kind::kEcmRange,
       Kind::kWholeFile},
      {"plain_and_subchannel",
       {{"a/Track 1.bin", track1}, {"b/Track 2.img", track2WithSubchannel}},
       Kind::kWholeFile,
       Kind::kSubchannelRange},
      // A layout of today wins over every new one, wherever it lies.
      {"merged_first",
       {{"a/disc.bin.ecm", wholeEcm}, {"b/disc.bin", whole}},
       Kind::kFileRange,
       Kind::kFileRange},
  };
  for (const LayoutCase& c : cases) {
    // Adds the layout's name to failures inside the loop, including those reported from within
    // expectSplitLayoutsOutput.
    SCOPED_TRACE(c.folder);
    const std::string folder = dir.file(c.folder);
    for (const StoredFile& file : c.files) {
      const std::string path = native::join(folder, file.name);
      // Made for each file and not once for the folder, because two files of a case may lie in
      // different subfolders, "a" and "b".
      std::filesystem::create_directories(std::filesystem::u8path(native::dir(path)));
      writeFile(path, file.bytes(disc));
    }
    const TrackPair found = findTrackPairInDir(folder, disc.track1Size(), disc.track2Size());
    // From here to the end of the loop body these names hide the maker functions track1 and
    // track2, so the files have to be written first.
    const auto& [track1, track2] = found;
    // The output alone cannot show which form was chosen: in "merged_first" both stored images
    // would give the same bytes.
    EXPECT_EQ(track1.kind, c.track1Kind);
    EXPECT_EQ(track2.kind, c.track2Kind);
    const std::string out = dir.file(std::string("out_") + c.folder);
    // Both tracks go through the whole patch run, so a reader that finds the right place but
    // decodes wrongly still fails.
    expectSplitLayoutsOutput(patchPath, track1, track2, disc, out);
  }
}

// Damage that only reading shows: refused before anything is written, with
// the decoder's fault or the usual mismatch.
TEST(OtherLayouts, DamagedOrWrongDumpsAreRefusedBeforeAnythingIsWritten) {
  const SmallDisc disc = chdSmallDisc();
  TempDir dir;
  const std::string patchPath = disc.writePatchIn(dir);
  std::string badChecksum = fixture::ecmImage(disc.image.track2);
  // An ECM file ends with its checksum, so this spoils only the stored checksum. The decoded track
  // would still be right, and the fault must come from the decoder.
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  std::string otherTrack1 = disc.image.track1;
  // A flipped bit keeps the length, so the search still finds the track by its size and the fault
  // shows only when the digest is compared.
  otherTrack1[5000] = static_cast<char>(otherTrack1[5000] ^ 1);
  // Some rows use lambdas that capture the damaged data by reference, so the table must not
  // outlive the strings above.
  const struct {
    const char* folder;
    std::vector<StoredFile> files;
    std::string error;  // its start; FOLDER stands for the folder's path
  } cases[] = {
      {"ecm_checksum",
       {{"Track 1.bin", track1},
        {"Track 2.bin.ecm", [&](const SmallDisc&) { return badChecksum; }}},
       "FOLDER/Track 2.bin.ecm: ECM file is damaged (its checksum does not match the decoded data)"},
      {"subchannel_other_disc",
       {{"Track 1.img", [&](const SmallDisc&) { return fixture::withSubchannel(otherTrack1, 1); }},
        {"Track 2.bin", track2}},
       "Track 1 mismatch!\n  Expected: " + std::to_string(disc.track1Size()) + " bytes"},
      {"ecm_other_disc",
       {{"disc.bin.ecm",
         [&](const SmallDisc& d) { return fixture::ecmImage(otherTrack1 + d.image.track2); }}},
       "Track 1 mismatch!\n  Expected: " + std::to_string(disc.track1Size()) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir.file(c.folder);
    for (const StoredFile& file : c.files) {
      const std::string path = native::join(folder, file.name);
      std::filesystem::create_directories(std::filesystem::u8path(native::dir(path)));
      writeFile(path, file.bytes(disc));
    }
    // The search is expected to succeed on damaged dumps too; the refusal belongs to runPatch
    // below.
    const TrackPair found = findTrackPairInDir(folder, disc.track1Size(), disc.track2Size());
    const auto& [track1, track2] = found;
    const std::string out = dir.file(std::string("out_") + c.folder);
    Status run = patch::runPatch(patchPath, track1, track2, out);
    std::string expected = c.error;
    // The placeholder is replaced through native::join, so the expected path has the platform's
    // own separator. The text after "FOLDER/" is kept as it stands, and the mismatch messages
    // contain no placeholder.
    if (expected.starts_with("FOLDER")) {
      expected = native::join(folder, expected.substr(std::string("FOLDER/").size()));
    }
    // Compares only the beginning, since a mismatch message goes on with digests that the table
    // does not spell out.
    EXPECT_TRUE(run.message().starts_with(expected)) << run.message();
    // The output folder itself must be missing, so creating it early and leaving it empty would
    // also fail.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(out)));
  }
}

}  // namespace
}  // namespace patcher
