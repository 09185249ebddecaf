// The parallel decode of a solid .7z's tracks into their copies, on
// archives that 7-Zip made (make_archives.sh): which archives it takes, the
// copies it writes (the loose tracks byte for byte), the data faults that
// leave the copies empty for libarchive's reading, and the runs through it
// that fail: each with the message the reading before gave, and nothing
// left on the disk.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "patcher/fileops/fileops.h"
#include "patcher/fileops/solid_archive_tracks.h"
#include "patcher/frontend/track_discovery.h"
#include "patcher/patch/pipeline.h"
#include "patcher/patch/track_copies.h"
#include "patcher/platform/console_line.h"
#include "patcher/platform/interruptible_file_system.h"
#include "patcher/platform/paths.h"
#include "patcher/progress/progress_line.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

using test_support::readFile;
using test_support::TempDir;
namespace native = paths::native;

const std::string kFixtures = PATCHER_ARCHIVE_FIXTURES;

std::string fixture(const std::string& relative) { return native::join(kFixtures, relative); }
int64_t sizeOf(const std::string& path) { return platform::systemFileSystem().stat(path)->size; }
bool exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::u8path(path));
}

class CountedProgress final : public progress::ProgressObserver {
 public:
  void advance(int64_t count) override { done += count; }
  std::atomic<int64_t> done{0};
};

class SolidArchive : public ::testing::Test {
 protected:
  TrackPair tracksOf(const std::string& caseName) {
    return findTrackPairInDir(fixture("cases/" + caseName),
                              sizeOf(fixture("layouts/split/Track 1.bin")),
                              sizeOf(fixture("layouts/split/Track 2.bin")));
  }
  // Both tracks' copies, made new in the test's folder.
  void makeCopies() {
    for (int t = 0; t < 2; ++t) {
      copyPaths_[t] = dir_.file("copy" + std::to_string(t + 1));
      copies_[t] = platform::systemFileSystem().createNew(copyPaths_[t], 0644).value();
    }
  }
  std::unique_ptr<fileops::SolidArchiveTracks> plan(const TrackPair& found) {
    const fileops::TrackToCopy tracks[2] = {{found.track1, &copies_[0]},
                                            {found.track2, &copies_[1]}};
    return fileops::SolidArchiveTracks::plan(tracks, platform::systemFileSystem());
  }
  // What the run's stage 1 gives for the tracks without the parallel
  // decode: its first failure, as libarchive's reading reports it.
  static Status readingBefore(const TrackPair& found) {
    fileops::TrackOpener opener;
    for (const fileops::TrackLocation* track : {&found.track1, &found.track2}) {
      Result<fileops::FileDigest> digest = fileops::sha256Track(*track, opener);
      if (!digest.ok()) return digest.status();
    }
    return Status();
  }
  static bool nothingLeft(const std::string& out) {
    return !exists(out) && !exists(out + ".Track1.bin.partial") &&
           !exists(out + ".Track2.bin.partial");
  }
  static std::string patchPath() { return fixture("halvern_brisklow_r5.imgpatch"); }

  TempDir dir_;
  std::string copyPaths_[2];
  platform::File copies_[2];
};

TEST_F(SolidArchive, WritesTheCopiesOfTheArchivesItTakes) {
  const std::string loose[2] = {readFile(fixture("layouts/split/Track 1.bin")),
                                readFile(fixture("layouts/split/Track 2.bin"))};
  const struct {
    const char* name;
    bool taken;
    const char* why;
  } cases[] = {
      {"7z_split", true, "one block"},
      {"7z_blocks", true, "six blocks, Track 2 inside the last"},
      {"7z_blocks_merged", true, "both tracks ranges of one member"},
      {"7z_plain_header", true, "the header not packed"},
      {"7z_bcj", false, "a filter before LZMA2"},
      {"7z_lzma", false, "LZMA"},
      {"7z_copy", false, "stored"},
      {"7z_subchannel", false, "sectors with subchannel"},
      {"zip_split", false, "no .7z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.why);
    makeCopies();
    std::unique_ptr<fileops::SolidArchiveTracks> solid = plan(tracksOf(c.name));
    ASSERT_EQ(solid != nullptr, c.taken);
    if (solid) {
      EXPECT_TRUE(solid->writes(0) && solid->writes(1));
      EXPECT_EQ(solid->trackBytes(), static_cast<int64_t>(loose[0].size() + loose[1].size()));
      CountedProgress progress;
      Result<bool> decoded = solid->decode(&progress);
      ASSERT_TRUE(decoded.ok()) << decoded.status().message();
      EXPECT_TRUE(*decoded);
      EXPECT_EQ(progress.done.load(), solid->trackBytes());
    }
    for (int t = 0; t < 2; ++t) {
      ASSERT_TRUE(copies_[t].close().ok());
      EXPECT_TRUE(readFile(copyPaths_[t]) == (c.taken ? loose[t] : std::string())) << t;
      ASSERT_TRUE(platform::systemFileSystem().removeFile(copyPaths_[t]).ok());
    }
  }
}

// The data not what the archive says: the copies are emptied, and the run
// reads the archive as before, ending with libarchive's message.
TEST_F(SolidArchive, DataFaultsLeaveTheRunToTheReadingBefore) {
  for (const char* name : {"7z_damaged", "7z_blocks_damaged", "7z_crc_lies"}) {
    SCOPED_TRACE(name);
    const TrackPair found = tracksOf(name);
    makeCopies();
    std::unique_ptr<fileops::SolidArchiveTracks> solid = plan(found);
    ASSERT_NE(solid, nullptr);
    Result<bool> decoded = solid->decode(nullptr);
    ASSERT_TRUE(decoded.ok()) << decoded.status().message();
    EXPECT_FALSE(*decoded);
    for (int t = 0; t < 2; ++t) {
      ASSERT_TRUE(copies_[t].close().ok());
      EXPECT_EQ(sizeOf(copyPaths_[t]), 0);
      ASSERT_TRUE(platform::systemFileSystem().removeFile(copyPaths_[t]).ok());
    }

    const Status before = readingBefore(found);
    ASSERT_FALSE(before.ok());
    const std::string out = dir_.file(std::string("out_") + name);
    const Status run = patch::runPatch(patchPath(), found.track1, found.track2, out);
    EXPECT_EQ(run.message(), before.message());
    EXPECT_TRUE(nothingLeft(out));
  }
}

// A copy that the decode wrote into at its offsets and then gave up is
// begun anew: what the reading before writes in order then starts at its
// first byte, wherever a positional write left the file's position (on
// Windows, after the bytes it wrote).
TEST_F(SolidArchive, ACopyBegunAnewIsWrittenFromItsStart) {
  const TrackPair found = tracksOf("7z_blocks");
  const std::string out = dir_.file("out_anew");
  const std::string moved = dir_.file("moved");
  {
    patch::TrackCopies copies(platform::systemFileSystem(), out);
    platform::File* copy = copies.start(0, found.track1);
    ASSERT_NE(copy, nullptr);
    const uint8_t decoded[] = {'d', 'e', 'c'};
    ASSERT_TRUE(copy->writeAt(decoded, 1000).ok());
    copy = copies.restart(0, found.track1);
    ASSERT_NE(copy, nullptr);
    const uint8_t read[] = {'r', 'e', 'a', 'd'};
    ASSERT_TRUE(copy->write(read).ok());
    ASSERT_TRUE(copies.finish(0).ok());
    ASSERT_TRUE(copies.moveTo(0, moved).value());
  }
  EXPECT_EQ(readFile(moved), "read");
  EXPECT_TRUE(nothingLeft(out));
}

// A console on which every advance of the stage shows, and whose first
// showing asks the run to stop: the stop comes while the blocks decode.
std::atomic<bool> stopAsked{false};
bool stopRequested() { return stopAsked.load(); }
class StoppingConsole final : public platform::ConsoleLine {
 public:
  bool isConsole() override { return true; }
  int columns() override { return 200; }
  void write(std::string_view) override {}
  void rewrite(std::string_view, std::string_view) override { stopAsked = true; }
};

TEST_F(SolidArchive, RunsStoppedOnTheWayLeaveNothing) {
  const TrackPair found = tracksOf("7z_blocks");
  {
    SCOPED_TRACE("a copy that cannot be written");
    const std::string out = dir_.file("out_full");
    const std::string copy = out + ".Track1.bin.partial";
    platform::FaultInjectingFileSystem fs(
        {platform::FileOperation::Write, copy, 1, true, "No space left on device"});
    const Status run = patch::runPatch(patchPath(), found.track1, found.track2, out,
                                       patch::OutputFormat::kCueBin, fs);
    EXPECT_EQ(run.message(), "writeat " + copy + ": No space left on device");
    EXPECT_TRUE(nothingLeft(out));
  }
  {
    SCOPED_TRACE("a run interrupted while it decodes");
    const std::string out = dir_.file("out_stopped");
    StoppingConsole console;
    progress::ProgressLine stages(console,
                                  {std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)});
    platform::InterruptibleFileSystem fs(stopRequested);
    stopAsked = false;
    const Status run = patch::runPatch(patchPath(), found.track1, found.track2, out,
                                       patch::OutputFormat::kCueBin, fs, &stages);
    EXPECT_TRUE(stopAsked.load());
    stopAsked = false;
    EXPECT_EQ(run.message(), "interrupted");
    EXPECT_EQ(run.kind(), ErrorKind::kInterrupted);
    EXPECT_TRUE(nothingLeft(out));
  }
}

}  // namespace
}  // namespace patcher
