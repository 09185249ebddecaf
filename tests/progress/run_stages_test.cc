// A whole run's stage lines through a progress line on a console fake that
// shows every report at once: each stage line begins and ends exactly as
// the run prints it elsewhere, and each long stage shows its share between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/patch/pipeline.h"
#include "patcher/progress/progress_line.h"
#include "tests/progress/console_fake.h"
#include "tests/progress/stage_calls.h"
#include "tests/support/stage_lines.h"
#include "tests/progress/run_files.h"

namespace patcher::test_support {
namespace {

TEST(RunStagesTest, EveryStageLineEndsAsPrintedAndTheLongOnesShowTheirShare) {
  const struct {
    const char* why;
    patch::OutputFormat format;
    const char* const (&lines)[5];
    std::vector<int> withProgress;
  } cases[] = {
      // Stage 3's copies are the kernel's: told at once, still a share.
      {"cue/bin", patch::OutputFormat::kCueBin, kStageLines, {1, 3, 4, 5}},
      {"CHD", patch::OutputFormat::kChd, kChdStageLines, {1, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunFiles files;
    ConsoleFake console(true, 200);
    {
      progress::ProgressLine stages(console,
                                    {std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)});
      const Status run = patch::runPatch(files.patch,
                                         fileops::TrackLocation::wholeFile(files.track1),
                                         fileops::TrackLocation::wholeFile(files.track2), files.out,
                                         c.format, platform::systemFileSystem(), &stages);
      ASSERT_TRUE(run.ok()) << run.message();
      // Ended by the run itself, before its summary.
      EXPECT_EQ(console.calls.back(), "write \n");
    }
    expectStages(console.calls, {std::begin(c.lines), std::end(c.lines)}, c.withProgress);
  }
}

// A run that fails ends its stage line before the error is printed.
TEST(RunStagesTest, AFailedRunEndsItsStageLine) {
  RunFiles files;
  writeFile(files.track2, "not the track");
  ConsoleFake console(true, 200);
  progress::ProgressLine stages(console,
                                {std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)});
  const Status run = patch::runPatch(files.patch, fileops::TrackLocation::wholeFile(files.track1),
                                     fileops::TrackLocation::wholeFile(files.track2), files.out,
                                     patch::OutputFormat::kCueBin, platform::systemFileSystem(),
                                     &stages);
  ASSERT_FALSE(run.ok());
  ASSERT_GE(console.calls.size(), 3u);
  EXPECT_EQ(console.calls[0], std::string("write ") + kStageLines[0]);
  EXPECT_TRUE(
      console.calls[console.calls.size() - 2].ends_with(std::string(" -> ") + kStageLines[0]));
  EXPECT_EQ(console.calls.back(), "write \n");
}

}  // namespace
}  // namespace patcher::test_support
