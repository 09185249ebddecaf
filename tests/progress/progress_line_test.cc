// The progress line against a console fake and a clock of the test's own:
// which console writes each report leads to.
#include "patcher/progress/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/progress/console_fake.h"

namespace patcher::progress {
namespace {

using std::chrono::milliseconds;
using test_support::ConsoleFake;
using Strings = std::vector<std::string>;

// A clock that moves only when the test says.
struct TestClock {
  std::chrono::steady_clock::time_point now{};
  ProgressLine::Clock clock() {
    return [this] { return now; };
  }
  void pass(int ms) { now += milliseconds(ms); }
};

TEST(ProgressLineTest, NoConsoleGetsEachStageLineOnceAndNothingElse) {
  ConsoleFake console(false, 80);
  TestClock time;
  {
    ProgressLine line(console, {}, time.clock());
    line.begin("[1/5] A...", 100);
    time.pass(5000);
    for (int i = 0; i < 10; ++i) line.advance(10);
    line.begin("[2/5] B...");
    line.end();
    line.end();
  }
  EXPECT_EQ(console.calls, (Strings{"write [1/5] A...\n", "write [2/5] B...\n"}));
}

TEST(ProgressLineTest, AQuickStageStaysItsLine) {
  ConsoleFake console(true, 80);
  TestClock time;
  ProgressLine line(console, {}, time.clock());
  line.begin("[1/5] A...", 100);
  time.pass(900);
  line.advance(100);
  line.end();
  EXPECT_EQ(console.calls,
            (Strings{"write [1/5] A...", "rewrite [1/5] A... -> [1/5] A...", "write \n"}));
}

TEST(ProgressLineTest, ALongStageShowsItsShareAFewTimesASecond) {
  ConsoleFake console(true, 80);
  TestClock time;
  ProgressLine line(console, {}, time.clock());
  line.begin("[4/5] A...", 100);
  const struct {
    int passMs;
    int64_t units;
  } reports[] = {
      {500, 10},  // within the first second: nothing
      {500, 10},  // 20 in 1 s
      {100, 10},  // within the interval: nothing
      {150, 10},  // 40 in 1.25 s
      {250, 0},   // 40 in 1.5 s: the same text, not written again
      {250, 60},  // all done
  };
  for (const auto& report : reports) {
    time.pass(report.passMs);
    line.advance(report.units);
  }
  line.end();
  EXPECT_EQ(console.calls, (Strings{
                               "write [4/5] A...",
                               "rewrite [4/5] A... -> [4/5] A... 20% (about 4 s left)",
                               "rewrite [4/5] A... 20% (about 4 s left) -> "
                               "[4/5] A... 40% (about 2 s left)",
                               "rewrite [4/5] A... 40% (about 2 s left) -> [4/5] A... 100%",
                               "rewrite [4/5] A... 100% -> [4/5] A...",
                               "write \n",
                           }));
}

TEST(ProgressLineTest, TheSameTextIsNotWrittenAgain) {
  ConsoleFake console(true, 80);
  TestClock time;
  ProgressLine line(console, {milliseconds(0), milliseconds(0)}, time.clock());
  line.begin("A", 100);
  for (int i = 0; i < 3; ++i) {
    time.pass(1000);
    line.advance(0);  // 0%, with no pace to go by yet
  }
  line.end();
  EXPECT_EQ(console.calls,
            (Strings{"write A", "rewrite A -> A 0%", "rewrite A 0% -> A", "write \n"}));
}

TEST(ProgressLineTest, WorkThatReportsNoTotalShowsNothing) {
  ConsoleFake console(true, 80);
  TestClock time;
  ProgressLine line(console, {}, time.clock());
  line.begin("[2/5] B...");
  time.pass(3000);
  line.advance(5);
  line.end();
  EXPECT_EQ(console.calls,
            (Strings{"write [2/5] B...", "rewrite [2/5] B... -> [2/5] B...", "write \n"}));
}

// A run that ends early (an error, Ctrl+C) leaves the line as its stage
// line with its line break, so that whatever follows starts a fresh line.
TEST(ProgressLineTest, ALineLeftOpenIsEndedByTheNextStageOrTheEnd) {
  ConsoleFake console(true, 80);
  TestClock time;
  {
    ProgressLine line(console, {}, time.clock());
    line.begin("[1/5] A...", 100);
    time.pass(2000);
    line.advance(50);
    line.begin("[2/5] B...", 100);
    time.pass(2000);
    line.advance(25);
  }
  EXPECT_EQ(console.calls, (Strings{
                               "write [1/5] A...",
                               "rewrite [1/5] A... -> [1/5] A... 50% (about 2 s left)",
                               "rewrite [1/5] A... 50% (about 2 s left) -> [1/5] A...",
                               "write \n",
                               "write [2/5] B...",
                               "rewrite [2/5] B... -> [2/5] B... 25% (about 6 s left)",
                               "rewrite [2/5] B... 25% (about 6 s left) -> [2/5] B...",
                               "write \n",
                           }));
}

// On a console narrower than the stage line, what is rewritten fits on one
// row; the line ends as the whole stage line all the same.
TEST(ProgressLineTest, ANarrowConsoleGetsLinesThatFitARow) {
  ConsoleFake console(true, 32);
  TestClock time;
  ProgressLine line(console, {}, time.clock());
  line.begin("[4/5] Patching changed sectors & writing disc.chd...", 100);
  time.pass(1000);
  line.advance(50);
  line.end();
  EXPECT_EQ(console.calls, (Strings{
                               "write [4/5] Patching changed...",
                               "rewrite [4/5] Patching changed... -> [4/5] Patching changed... 50%",
                               "rewrite [4/5] Patching changed... 50% -> "
                               "[4/5] Patching changed sectors & writing disc.chd...",
                               "write \n",
                           }));
}

}  // namespace
}  // namespace patcher::progress
