// Dumps inside archives made by the real archivers (zip, 7-Zip, tar; see
// make_archives.sh): each case folder is searched as a dropped folder is and
// patched, and must give the split layout's output byte for byte; the
// refused ones end with their exact error before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "patcher/archive/archive_reader.h"
#include "patcher/fileops/archive_source.h"
#include "patcher/fileops/fileops.h"
#include "patcher/frontend/archive_layouts.h"
#include "patcher/frontend/track_discovery.h"
#include "patcher/patch/pipeline.h"
#include "patcher/platform/file.h"
#include "patcher/platform/paths.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

using test_support::readFile;
using test_support::TempDir;

namespace native = paths::native;
using Kind = fileops::TrackLocation::Kind;

// The fixtures' folder: the patch, the loose layouts and one folder per case.
const std::string kFixtures = PATCHER_ARCHIVE_FIXTURES;

std::string fixture(const std::string& relative) { return native::join(kFixtures, relative); }
std::string caseFolder(const std::string& name) { return fixture("cases/" + name); }
int64_t sizeOf(const std::string& path) { return platform::systemFileSystem().stat(path)->size; }

class ArchiveLayouts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    track1Size_ = sizeOf(fixture("layouts/split/Track 1.bin"));
    track2Size_ = sizeOf(fixture("layouts/split/Track 2.bin"));
  }

  // The case's folder searched and patched into a new folder; the run's status.
  Status patchCase(const std::string& name, const std::string& out,
                   std::pair<fileops::TrackLocation, fileops::TrackLocation>* used = nullptr) {
    const TrackPair found = findTrackPairInDir(caseFolder(name), track1Size_, track2Size_);
    const std::pair locations{found.track1, found.track2};
    if (used) *used = locations;
    return patch::runPatch(patchPath(), locations.first, locations.second, out);
  }
  static std::string patchPath() { return fixture("halvern_brisklow_r5.imgpatch"); }

  TempDir dir_;
  static inline int64_t track1Size_ = 0;
  static inline int64_t track2Size_ = 0;
};

TEST_F(ArchiveLayouts, GiveTheSplitLayoutsOutput) {
  const std::string splitOut = dir_.file("out_split");
  ASSERT_TRUE(patch::runPatch(patchPath(), fixture("layouts/split/Track 1.bin"),
                              fixture("layouts/split/Track 2.bin"), splitOut)
                  .ok());
  const struct {
    const char* name;
    const char* archive;  // in the case's folder; empty: the loose files won
    Kind track1;
    Kind track2;
  } cases[] = {
      {"zip_split", "disc.zip", Kind::kWholeFile, Kind::kWholeFile},
      {"zip_same_names", "disc.zip", Kind::kWholeFile, Kind::kWholeFile},
      {"zip_stored", "disc.zip", Kind::kWholeFile, Kind::kWholeFile},
      {"7z_split", "disc.7z", Kind::kWholeFile, Kind::kWholeFile},
      {"7z_blocks", "disc.7z", Kind::kWholeFile, Kind::kWholeFile},
      {"7z_blocks_merged", "disc.7z", Kind::kFileRange, Kind::kFileRange},
      {"7z_plain_header", "disc.7z", Kind::kWholeFile, Kind::kWholeFile},
      {"7z_bcj", "disc.7z", Kind::kWholeFile, Kind::kWholeFile},
      {"7z_lzma", "disc.7z", Kind::kWholeFile, Kind::kWholeFile},
      {"7z_copy", "disc.7z", Kind::kWholeFile, Kind::kWholeFile},
      {"tar_split", "disc.tar", Kind::kWholeFile, Kind::kWholeFile},
      {"zip_merged", "disc.zip", Kind::kFileRange, Kind::kFileRange},
      {"7z_merged", "sub folder/disc.7z", Kind::kFileRange, Kind::kFileRange},
      {"zip_ecm", "disc.zip", Kind::kEcmRange, Kind::kEcmRange},
      {"7z_subchannel", "disc.7z", Kind::kSubchannelRange, Kind::kSubchannelRange},
      {"zip_folder_inside", "disc.zip", Kind::kWholeFile, Kind::kWholeFile},
      {"loose_first", "", Kind::kFileRange, Kind::kFileRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir_.file(std::string("out_") + c.name);
    std::pair<fileops::TrackLocation, fileops::TrackLocation> used;
    const Status run = patchCase(c.name, out, &used);
    ASSERT_TRUE(run.ok()) << run.message();
    EXPECT_EQ(used.first.kind, c.track1);
    EXPECT_EQ(used.second.kind, c.track2);
    EXPECT_EQ(used.first.member.has_value(), *c.archive != '\0');
    if (*c.archive != '\0') {
      EXPECT_EQ(used.first.path, native::join(caseFolder(c.name), c.archive));
    }
    for (const char* file : {"Track1.bin", "Track2.bin", "disc.cue"}) {
      EXPECT_TRUE(readFile(native::join(out, file)) == readFile(native::join(splitOut, file)))
          << file;
    }
  }
}

TEST_F(ArchiveLayouts, RefusedWithTheirErrorAndNothingWritten) {
  const struct {
    const char* name;
    std::string error;  // its start; ARCHIVE stands for the case's archive path
  } cases[] = {
      {"zip_password",
       "ARCHIVE/disc.zip: Track 1.bin: " + std::string(archive::kPasswordProtected)},
      {"7z_password", "ARCHIVE/disc.7z: Track 1.bin: " + std::string(archive::kPasswordProtected)},
      {"7z_password_names", "ARCHIVE/disc.7z: " + std::string(archive::kPasswordProtected)},
      {"7z_parts", "ARCHIVE/disc.7z.001: " + std::string(archive::kMultiPart)},
      {"zip_damaged",
       "ARCHIVE/disc.zip: Track 1.bin: " + std::string(archive::kDamagedMember) + "ZIP bad CRC"},
      {"7z_damaged", "ARCHIVE/disc.7z: Track 1.bin: " + std::string(archive::kDamagedMember)},
      // zip's reader checks the size itself.
      {"zip_size_lies", "ARCHIVE/disc.zip: Track 2.bin: " + std::string(archive::kDamagedMember) +
                            "ZIP uncompressed data is wrong size (read 16464, expected 14112)" +
                            archive::kDamagedMemberEnd},
      {"zip_chd", "ARCHIVE/disc.zip: disc.chd: " + std::string(fileops::kChdInArchive)},
      {"zip_other_disc", "Track 1 mismatch!\n  Expected: " + std::to_string(track1Size_)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir_.file(std::string("out_") + c.name);
    const Status run = patchCase(c.name, out);
    std::string expected = c.error;
    if (expected.starts_with("ARCHIVE/")) {
      expected = native::join(caseFolder(c.name), expected.substr(std::string("ARCHIVE/").size()));
    }
    EXPECT_TRUE(run.message().starts_with(expected)) << run.message();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(out)));
  }
}

// The copies of the tracks made while they are hashed lie beside the output
// folder: moved into it when the run succeeds, removed on every other way
// out, and never over a file that is there already.
TEST_F(ArchiveLayouts, TrackCopiesAreMovedOrRemoved) {
  using platform::FaultInjectingFileSystem;
  using platform::FileOperation;
  const auto copiesBeside = [](const std::string& out) {
    std::vector<std::string> left;
    for (const char* track : {".Track1.bin.partial", ".Track2.bin.partial"}) {
      if (std::filesystem::exists(std::filesystem::u8path(out + track))) left.push_back(track);
    }
    return left;
  };
  const std::string taken = dir_.file("out_taken") + ".Track1.bin.partial";
  test_support::writeFile(taken, "someone else's");
  const struct {
    const char* what;
    const char* name;
    std::string out;
    FaultInjectingFileSystem::Fault fault;
    bool succeeds;
  } cases[] = {
      {"a run that succeeds",
       "zip_split",
       dir_.file("out_ok"),
       {FileOperation::Remove, "none", 1, false, ""},
       true},
      // A solid archive decoded once: a second opening of it would fail.
      {"a solid .7z read once",
       "7z_split",
       dir_.file("out_7z"),
       {FileOperation::OpenRead, native::join(caseFolder("7z_split"), "disc.7z"), 2, true,
        "opened again"},
       true},
      {"a solid .7z of several blocks read once",
       "7z_blocks_merged",
       dir_.file("out_7z_blocks"),
       {FileOperation::OpenRead, native::join(caseFolder("7z_blocks_merged"), "disc.7z"), 2, true,
        "opened again"},
       true},
      {"a dump of another disc",
       "zip_other_disc",
       dir_.file("out_other"),
       {FileOperation::Remove, "none", 1, false, ""},
       false},
      {"an output folder that cannot be made",
       "zip_split",
       dir_.file("out_nofolder"),
       {FileOperation::MakeDirectory, "", 1, true, "Permission denied"},
       false},
      {"Track 2's copy cannot be written",
       "zip_split",
       dir_.file("out_full"),
       {FileOperation::Write, dir_.file("out_full") + ".Track2.bin.partial", 1, true,
        "No space left on device"},
       false},
      {"a copy's name taken already",
       "zip_split",
       dir_.file("out_taken"),
       {FileOperation::Remove, "none", 1, false, ""},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TrackPair found = findTrackPairInDir(caseFolder(c.name), track1Size_, track2Size_);
    FaultInjectingFileSystem fs(c.fault);
    const Status run = patch::runPatch(patchPath(), found.track1, found.track2, c.out,
                                       patch::OutputFormat::kCueBin, fs);
    EXPECT_EQ(run.ok(), c.succeeds) << run.message();
    EXPECT_EQ(std::filesystem::exists(std::filesystem::u8path(native::join(c.out, "Track1.bin"))),
              c.succeeds);
    const std::vector<std::string> left = copiesBeside(c.out);
    EXPECT_TRUE(left.empty() || (c.out == dir_.file("out_taken") && left.size() == 1))
        << left.size();
  }
  EXPECT_EQ(readFile(taken), "someone else's");
}

// A dump of another disc is refused with what its bytes tell (a flipped bit
// in sector 2), read from Track 1's copy: the archive is not opened again.
TEST_F(ArchiveLayouts, AMismatchIsToldFromTheTrackCopy) {
  const TrackPair found =
      findTrackPairInDir(caseFolder("zip_other_disc"), track1Size_, track2Size_);
  platform::FaultInjectingFileSystem fs(
      {platform::FileOperation::OpenRead, found.track1.path, 2, true, "opened again"});
  const Status run = patch::runPatch(patchPath(), found.track1, found.track2,
                                     dir_.file("out_other"), patch::OutputFormat::kCueBin, fs);
  ASSERT_FALSE(run.ok());
  EXPECT_TRUE(run.message().starts_with("Track 1 mismatch!\n")) << run.message();
  EXPECT_TRUE(run.message().ends_with(
      "\nPlease provide the retail Japanese Saturn Track 1.bin.\n1 sector does not match its own "
      "error-correction codes (at LBA 2): the drive misread it; clean the disc and dump it again, "
      "or use another drive"))
      << run.message();
}

// Within a run, a track source continues from the reader the one before left
// when what it reads lies ahead, and opens the archive afresh otherwise.
// Every second opening of the archive fails here, so a read that should
// continue but opens again, or that continues but should not, shows.
TEST_F(ArchiveLayouts, KeptReaderContinuesOnlyAhead) {
  const fileops::FileDigest split[] = {
      fileops::sha256File(fixture("layouts/split/Track 1.bin")).value(),
      fileops::sha256File(fixture("layouts/split/Track 2.bin")).value()};
  const struct {
    const char* name;
    std::vector<int> order;  // the tracks read whole, one after another (0: Track 1)
    int opens;               // openings of the archive that order needs
  } cases[] = {
      {"zip_split", {0, 1}, 1},      {"7z_split", {0, 1}, 1},  {"tar_split", {0, 1}, 1},
      {"zip_merged", {0, 1}, 1},     {"7z_merged", {0, 1}, 1}, {"zip_ecm", {0, 1}, 1},
      {"7z_subchannel", {0, 1}, 1},  {"7z_split", {1, 0}, 2},  {"zip_merged", {1, 0}, 2},
      {"7z_split", {0, 1, 0, 1}, 2}, {"zip_split", {0, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.order.size()) +
                 " reads from Track " + std::to_string(c.order[0] + 1));
    const TrackPair found = findTrackPairInDir(caseFolder(c.name), track1Size_, track2Size_);
    const fileops::TrackLocation tracks[] = {found.track1, found.track2};
    // With the openings the order needs allowed, every read succeeds; with
    // one fewer, the last of them is refused, so none was left out.
    for (const int allowed : {c.opens, c.opens - 1}) {
      platform::FaultInjectingFileSystem fs(
          {platform::FileOperation::OpenRead, tracks[0].path, allowed + 1, true, "once too often"});
      fileops::TrackOpener opener(fs);
      Status last;
      for (const int track : c.order) {
        Result<fileops::FileDigest> digest = fileops::sha256Track(tracks[track], opener);
        if (!digest.ok()) {
          last = digest.status();
          break;
        }
        EXPECT_EQ(digest->hexDigest, split[track].hexDigest);
        EXPECT_EQ(digest->byteCount, split[track].byteCount);
      }
      if (allowed == c.opens) {
        EXPECT_TRUE(last.ok()) << last.message();
      } else {
        EXPECT_NE(last.message().find("once too often"), std::string::npos) << last.message();
      }
    }
  }
}

// A reader that has failed is not continued: the next track is read as if
// it were the first, with the message it gives without a kept reader.
TEST_F(ArchiveLayouts, FailedReaderIsNotKept) {
  for (const char* name : {"zip_damaged", "7z_damaged"}) {
    SCOPED_TRACE(name);
    const TrackPair found = findTrackPairInDir(caseFolder(name), track1Size_, track2Size_);
    const std::pair locations{found.track1, found.track2};
    const Result<fileops::FileDigest> alone = fileops::sha256Track(locations.second);
    fileops::TrackOpener opener;
    const Result<fileops::FileDigest> track1 = fileops::sha256Track(locations.first, opener);
    ASSERT_FALSE(track1.ok());
    EXPECT_NE(track1.status().message().find(archive::kDamagedMember), std::string::npos)
        << track1.status().message();
    const Result<fileops::FileDigest> track2 = fileops::sha256Track(locations.second, opener);
    EXPECT_EQ(track2.ok(), alone.ok());
    if (track2.ok()) {
      EXPECT_EQ(track2->hexDigest, alone->hexDigest);
    } else {
      EXPECT_EQ(track2.status().message(), alone.status().message());
    }
  }
}

// A dropped archive is read as one, whatever it holds.
TEST_F(ArchiveLayouts, DroppedArchives) {
  const struct {
    const char* path;
    std::string error;  // its whole text after the dropped path and ": "
  } cases[] = {
      // The small disc is no retail-sized dump.
      {"zip_split/disc.zip", kNoDumpInArchive},
      {"7z_parts/disc.7z.001", archive::kMultiPart},
      {"7z_parts/disc.7z.002", archive::kMultiPart},
      {"7z_password_names/disc.7z", archive::kPasswordProtected},
      {"zip_password/disc.zip", archive::kPasswordProtected},
      {"7z_password/disc.7z", archive::kPasswordProtected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = caseFolder(c.path);
    const Result<TrackPair> found = locateTrackPair({path});
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.status().message(), path + ": " + c.error);
  }
}

// Which names the search opens as archives, and which it refuses as parts.
TEST(ArchiveNames, ArchivesAndTheirParts) {
  const struct {
    const char* name;
    bool archive;    // opened as an archive
    bool multiPart;  // refused as one part of several
  } cases[] = {
      {"disc.zip", true, false},
      {"DISC.ZIP", true, false},
      {"disc.7z", true, false},
      {"disc.tar", true, false},
      {"disc.7z.001", true, true},
      {"disc.zip.001", true, true},
      {"disc.z01", true, true},
      {"disc.7z.002", false, true},
      {"disc.z02", false, true},
      {"disc.bin.001", false, false},
      {"disc.zipx", false, false},
      {"disc.tar.gz", false, false},
      {"dir.zip/Track 1.bin", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(archive::isArchiveName(c.name), c.archive) << c.name;
    EXPECT_EQ(archive::isMultiPartName(c.name), c.multiPart) << c.name;
  }
}

}  // namespace
}  // namespace patcher
