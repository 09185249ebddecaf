// The whole run, in process, stopped from outside at chosen moments of its
// stages: whatever it had made is taken away (its files, the output folder
// it made) and it reports "interrupted", so that no set that looks finished
// is left. The stop is asked for through the file system the run is given
// (the program's own turns Ctrl+C and termination signals into it), at the
// moment the run opens a chosen file, so nothing here is timed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include "patcher/patch/pipeline.h"
#include "patcher/platform/interruptible_file_system.h"
#include "patcher/platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watching_file_system.h"
#include "tools/fixture/chd_images.h"
#include "tools/fixture/ecm_writer.h"
#include "tools/fixture/patch_writer.h"
#include "tools/fixture/disc_files.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher::patch::interrupted_run {
namespace {

namespace fs = std::filesystem;
using platform::FileOperation;

constexpr char kSep = paths::kSeparator;
constexpr int64_t kSectors = 16;

std::atomic<bool> stopAsked{false};
bool stopRequested() { return stopAsked.load(); }

fs::path libraryPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// A small disc; for a CHD one of whole sectors whose cue sheet gives Track 2
// a pregap that fits in it.
fixture::DiscPlan planFor(OutputFormat format) {
  if (format == OutputFormat::kCueBin) {
    return fixture::standardPlan(kSectors, 3 * 2352 + 17, /*grow=*/true, 1);
  }
  fixture::DiscPlan plan = fixture::chdDiscPlan();
  plan.cueText.replace(plan.cueText.find("INDEX 01 00:02:00"), 17, "INDEX 01 00:00:02");
  return plan;
}

struct StopCase {
  const char* stage;
  OutputFormat format;
  FileOperation operation;  // the stop is asked for when the run does this...
  const char* file;         // ...to this file: an original track, one in the output folder, "" any
  bool ecmTrack1 = false;   // Track 1 as ECM, which the run copies beside the output while hashing
};

constexpr const char* kTrack1 = "(original Track 1)";

const StopCase kCases[] = {
    {"1: verifying the originals", OutputFormat::kCueBin, FileOperation::OpenRead, kTrack1},
    {"3: copying Track 1", OutputFormat::kCueBin, FileOperation::Create, "Track1.bin"},
    {"3: copying Track 2", OutputFormat::kCueBin, FileOperation::Create, "Track2.bin"},
    {"4: patching Track1.bin", OutputFormat::kCueBin, FileOperation::OpenReadWrite, "Track1.bin"},
    {"4: writing disc.cue", OutputFormat::kCueBin, FileOperation::CreateNew, "disc.cue"},
    {"5: verifying Track1.bin", OutputFormat::kCueBin, FileOperation::OpenRead, "Track1.bin"},
    {"4: writing disc.chd", OutputFormat::kChd, FileOperation::CreateNew, "disc.chd.partial"},
    {"5: verifying disc.chd", OutputFormat::kChd, FileOperation::OpenRead, "disc.chd.partial"},
    {"1: verifying an ECM Track 1, copied beside the output", OutputFormat::kCueBin,
     FileOperation::OpenRead, kTrack1, true},
    {"3: moving that copy in", OutputFormat::kCueBin, FileOperation::Rename, "", true},
};

TEST(InterruptedRun, TakesAwayWhatItMadeAndSaysSo) {
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.stage);
    test_support::TempDir temp;
    const fixture::BuiltDisc disc = fixture::buildDisc(planFor(c.format));
    const std::string folder = temp.file("disc");
    fs::create_directories(libraryPath(folder));
    const std::string track1 = folder + kSep + (c.ecmTrack1 ? "Track 1.bin.ecm" : "Track 1.bin");
    const std::string track2 = folder + kSep + "Track 2.bin";
    const std::string patch = temp.file("disc.imgpatch");
    const std::string out = temp.file("out");
    const std::string original1 = fixture::originalTrack1(disc.plan);
    test_support::writeFile(track1, c.ecmTrack1 ? fixture::ecmImage(original1) : original1);
    test_support::writeFile(track2, fixture::track2(disc.plan));
    test_support::writeFile(patch, fixture::writePatch(disc.patch));
    const std::string watched = std::string(c.file) == kTrack1 ? track1
                                : std::string(c.file).empty()  ? ""
                                                               : out + kSep + c.file;
    const fileops::TrackLocation track1Location =
        c.ecmTrack1
            ? fileops::TrackLocation::inEcm(track1, 0, static_cast<int64_t>(original1.size()))
            : fileops::TrackLocation::wholeFile(track1);

    stopAsked = false;
    bool seen = false;
    platform::WatchingFileSystem watching([&](FileOperation operation, const std::string& path) {
      if (operation == c.operation && (watched.empty() || path == watched)) {
        seen = true;
        stopAsked = true;
      }
    });
    platform::InterruptibleFileSystem files(stopRequested, watching);
    const Status result = runPatch(patch, track1Location, fileops::TrackLocation::wholeFile(track2),
                                   out, c.format, files);
    stopAsked = false;
    EXPECT_TRUE(seen) << "the run never reached the moment";
    EXPECT_EQ(result.message(), "interrupted");
    EXPECT_EQ(result.kind(), ErrorKind::kInterrupted);
    EXPECT_FALSE(fs::exists(libraryPath(out))) << "the output folder is left";
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(libraryPath(temp.path()))) {
      const std::u8string name = entry.path().filename().u8string();
      left.insert(std::string(name.begin(), name.end()));
    }
    EXPECT_EQ(left, (std::set<std::string>{"disc", "disc.imgpatch"})) << "a copy is left beside";
    // The dump is only read.
    EXPECT_EQ(test_support::readFile(track1),
              c.ecmTrack1 ? fixture::ecmImage(original1) : original1);
    EXPECT_EQ(test_support::readFile(track2), fixture::track2(disc.plan));
  }
}

// A folder the run did not make (the output's parent here) is never taken
// away, nor anything in it.
TEST(InterruptedRun, NeverTakesAwayWhatItDidNotMake) {
  test_support::TempDir temp;
  const fixture::BuiltDisc disc =
      fixture::buildDisc(fixture::standardPlan(kSectors, 3 * 2352 + 17, /*grow=*/true, 1));
  ASSERT_TRUE(fixture::writeDiscFiles(disc.plan, disc, libraryPath(temp.path()), "disc.imgpatch",
                                      false, "test"));
  const std::string track1 = temp.file("disc") + kSep + "Track 1.bin";
  const std::string track2 = temp.file("disc") + kSep + "Track 2.bin";
  const std::string patch = temp.file("disc.imgpatch");
  const std::string parent = temp.file("parent");
  fs::create_directories(libraryPath(parent));
  test_support::writeFile(parent + kSep + "keep", "the player's");
  stopAsked = false;
  platform::WatchingFileSystem watching([&](FileOperation operation, const std::string& path) {
    if (operation == FileOperation::OpenRead && path == track1) stopAsked = true;
  });
  platform::InterruptibleFileSystem files(stopRequested, watching);
  const Status result = runPatch(patch, fileops::TrackLocation::wholeFile(track1),
                                 fileops::TrackLocation::wholeFile(track2), parent + kSep + "out",
                                 OutputFormat::kCueBin, files);
  stopAsked = false;
  EXPECT_EQ(result.message(), "interrupted");
  EXPECT_EQ(test_support::readFile(parent + kSep + "keep"), "the player's");
  EXPECT_FALSE(fs::exists(libraryPath(parent + kSep + "out")));
}

}  // namespace
}  // namespace patcher::patch::interrupted_run
