// mkpatch's stage lines through a progress line: on the console fake (every
// platform) each stage begins and ends as printed and the long ones show
// their share; on a pseudo-terminal (POSIX) what the author sees at the end
// is exactly the stage lines and the summary.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mkpatch/make_patch.h"
#include "patcher/progress/progress_line.h"
#include "tests/mkpatch/test_disc.h"
#include "tests/progress/console_fake.h"
#include "tests/progress/stage_calls.h"
#ifndef _WIN32
#include "tests/support/pseudo_terminal.h"
#include "tests/support/terminal_screen.h"
#endif

namespace mkpatch::test_support {
namespace {

using patcher::progress::ProgressLine;

const std::vector<std::string> kStageLines = {
    "[1/5] Reading original and modified Track 1, sorting sectors...",
    "[2/5] Planning delta runs against the bases...",
    "[3/5] Compressing the six streams (xz preset 9)...",
    "[4/5] Writing the patch file...",
    "[5/5] Verifying the patch against the modified Track 1...",
};

// Several chunks of 1 MiB to sort and to verify, some sectors to compress.
TestDisc progressDisc() {
  TestDisc disc(2000);
  for (int64_t lba = 0; lba < 2000; lba += 7) disc.setUserData(lba, disc.newUserData(lba + 1));
  return disc;
}

// Every report shown at once.
constexpr patcher::progress::ProgressPace kEveryReport{std::chrono::nanoseconds(0),
                                                       std::chrono::nanoseconds(0)};

TEST(MkpatchProgress, EveryStageLineEndsAsPrintedAndTheLongOnesShowTheirShare) {
  RunFiles files(progressDisc());
  patcher::test_support::ConsoleFake console(true, 200);
  {
    ProgressLine stages(console, kEveryReport);
    const patcher::Status made =
        runMakePatch(files.options, patcher::platform::systemFileSystem(), &stages);
    ASSERT_TRUE(made.ok()) << made.message();
  }
  patcher::test_support::expectStages(console.calls, kStageLines, {1, 3, 5});
}

// A run that fails ends its stage line, so that the error starts a fresh line.
TEST(MkpatchProgress, AFailedRunEndsItsStageLine) {
  TestDisc disc = progressDisc();
  disc.setUserData(1999, disc.newUserData(99));
  disc.resize(1999 * kSectorBytes + 100);  // ends inside a sector that differs
  RunFiles files(disc);
  patcher::test_support::ConsoleFake console(true, 200);
  ProgressLine stages(console, kEveryReport);
  const patcher::Status made =
      runMakePatch(files.options, patcher::platform::systemFileSystem(), &stages);
  EXPECT_NE(made.message().find("ends inside sector 1999"), std::string::npos) << made.message();
  const std::vector<patcher::test_support::StageCalls> byStage =
      patcher::test_support::byStage(console.calls);
  ASSERT_EQ(byStage.size(), 1u);
  EXPECT_EQ(byStage[0].line, kStageLines[0]);
  EXPECT_TRUE(console.calls[console.calls.size() - 2].ends_with(" -> " + kStageLines[0]));
  EXPECT_EQ(console.calls.back(), "write \n");
}

#ifndef _WIN32
TEST(MkpatchProgress, OnATerminalTheScreenHoldsTheStageLines) {
  RunFiles files(progressDisc());
  const patcher::test_support::TerminalRun run = patcher::test_support::runOnTerminal(
      [&] {
        ProgressLine stages(patcher::platform::standardOutputLine(), kEveryReport);
        return runMakePatch(files.options, patcher::platform::systemFileSystem(), &stages).ok() ? 0
                                                                                                : 1;
      },
      100);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> screen = patcher::test_support::terminalScreen(run.output, 100);
  ASSERT_GT(screen.size(), kStageLines.size());
  screen.resize(kStageLines.size() + 2);
  std::vector<std::string> expected = kStageLines;
  expected.push_back("");
  expected.push_back("SUCCESS! Wrote verified patch in ");
  screen.back() = screen.back().substr(0, expected.back().size());
  EXPECT_EQ(screen, expected) << run.output;
  for (const char* stage : {"1", "3", "5"}) {
    EXPECT_NE(run.output.find("\r[" + std::string(stage) + "/5]"), std::string::npos)
        << "stage " << stage << " rewritten: " << run.output;
  }
}
#endif

}  // namespace
}  // namespace mkpatch::test_support
