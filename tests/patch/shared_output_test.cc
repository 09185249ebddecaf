// Two runs given the same output folder at once: both find it absent, then
// one makes it first. The other must refuse it as existing and leave it,
// and everything in it, to the first. In process: the other run's folder
// (with a file of its own) appears just as this run is about to make it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "patcher/patch/pipeline.h"
#include "patcher/platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watching_file_system.h"
#include "tools/fixture/chd_images.h"
#include "tools/fixture/patch_writer.h"
#include "tools/fixture/disc_files.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher::patch::shared_output {
namespace {

namespace fs = std::filesystem;
using platform::FileOperation;

constexpr char kSep = paths::kSeparator;

fs::path libraryPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(SharedOutput, TheRunThatComesSecondRefusesTheFolder) {
  for (const OutputFormat format : {OutputFormat::kCueBin, OutputFormat::kChd}) {
    SCOPED_TRACE(format == OutputFormat::kChd ? "CHD" : "cue/bin");
    test_support::TempDir temp;
    fixture::DiscPlan plan = fixture::chdDiscPlan();
    plan.cueText.replace(plan.cueText.find("INDEX 01 00:02:00"), 17, "INDEX 01 00:00:02");
    const fixture::BuiltDisc disc = fixture::buildDisc(plan);
    ASSERT_TRUE(fixture::writeDiscFiles(disc.plan, disc, libraryPath(temp.path()), "disc.imgpatch",
                                        false, "test"));
    const std::string track1 = temp.file("disc") + kSep + "Track 1.bin";
    const std::string track2 = temp.file("disc") + kSep + "Track 2.bin";
    const std::string patch = temp.file("disc.imgpatch");
    const std::string out = temp.file("out");
    const std::string othersFile =
        out + kSep + (format == OutputFormat::kChd ? "disc.chd.partial" : "Track1.bin");

    platform::WatchingFileSystem otherRunFirst(
        [&](FileOperation operation, const std::string& path) {
          if (operation != FileOperation::MakeDirectory || path != out) return;
          fs::create_directories(libraryPath(out));
          test_support::writeFile(othersFile, "the other run's");
        });
    const Status result = runPatch(patch, fileops::TrackLocation::wholeFile(track1),
                                   fileops::TrackLocation::wholeFile(track2), out, format,
                                   otherRunFirst);
    EXPECT_EQ(result.message(), "output directory already exists (refusing overwrite): " + out);
    EXPECT_EQ(test_support::readFile(othersFile), "the other run's");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(libraryPath(out))) ++entries;
    EXPECT_EQ(entries, 1u) << "this run wrote into the other's folder";
  }
}

}  // namespace
}  // namespace patcher::patch::shared_output
