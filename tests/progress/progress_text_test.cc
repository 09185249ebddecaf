// The text of a stage line with its progress, as a table.
#include "patcher/progress/progress_text.h"

#include <gtest/gtest.h>

namespace patcher::progress {
namespace {

using Seconds = std::chrono::duration<double>;

// With its dots this is 52 characters; " 42%" and " (about 35 s left)" bring it to 74. The table's
// exact fit is at 77 columns, so three columns stay free.
constexpr const char* kChd = "[4/5] Patching changed sectors & writing disc.chd...";
constexpr const char* kVerify =
    "[1/5] Verifying original retail Japanese Saturn disc (Track 1 & Track 2)...";

// The time left is the elapsed time times the work left over the work done: 42 of 100 after 25.4 s
// gives 25.4 * 58 / 42, about 35 s. The share rounds down, but the time rounds to the nearest,
// with 1 s as its least. From 59.5 s on it is told in minutes: 25 of 100 after 50 s leaves 150 s,
// and 2.5 min shows as 3.
TEST(ProgressTextTest, Table) {
  const struct {
    const char* why;
    const char* stage;
    int64_t done;
    // A total of 0 gives no share to work out, so the expected text has no percentage at all,
    // unlike 0 done of 100.
    int64_t total;
    double seconds;
    // Words of the stage go first, then the time left, then everything. At 68 columns 65 are
    // usable: 40 characters of stage, 3 dots and 22 for share and time. At 32 the usable 29 hold
    // the share alone. At 16 "[4/5]... 42%" would fit, but a bare stage number is not shown.
    int columns;
    const char* text;
  } cases[] = {
      {"share and time left", kChd, 42, 100, 25.4, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 42% (about 35 s left)"},
      {"nothing done yet: no pace to go by", kChd, 0, 100, 3, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 0%"},
      {"no time gone by yet", kChd, 10, 100, 0, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 10%"},
      {"rounded down, never 100 before the end", kChd, 999, 1000, 999, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 99% (about 1 s left)"},
      {"all done: no time left", kChd, 1000, 1000, 10, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 100%"},
      {"more than the total (a dump of another size)", kChd, 1200, 1000, 10, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 100%"},
      {"a moment left is a second", kChd, 9999, 10000, 1, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 99% (about 1 s left)"},
      {"just under a minute", kChd, 50, 100, 59.4, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 50% (about 59 s left)"},
      {"a minute, rounded", kChd, 50, 100, 59.5, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 50% (about 1 min left)"},
      {"minutes, rounded", kChd, 25, 100, 50, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 25% (about 3 min left)"},
      {"bytes of the full-size disc", kChd, 242058309, 484116617, 5, 120,
       "[4/5] Patching changed sectors & writing disc.chd... 50% (about 5 s left)"},
      {"work that reports nothing: the stage line", kChd, 0, 0, 5, 120, kChd},
      {"exactly what fits, with room for a \"^C\"", kChd, 42, 100, 25.4, 77,
       "[4/5] Patching changed sectors & writing disc.chd... 42% (about 35 s left)"},
      {"a classic console: the stage line cut", kVerify, 42, 100, 25.4, 80,
       "[1/5] Verifying original retail Japanese Saturn disc... 42% (about 35 s left)"},
      {"cut at a blank: no blank before the dots", kChd, 42, 100, 25.4, 68,
       "[4/5] Patching changed sectors & writing... 42% (about 35 s left)"},
      {"too narrow for the time left", kChd, 42, 100, 25.4, 32, "[4/5] Patching changed... 42%"},
      {"too narrow for anything", kChd, 42, 100, 25.4, 16, ""},
      {"no columns", kChd, 42, 100, 25.4, 0, ""},
      {"characters, not bytes; no blank to cut at", "[1/5] 校验原版光盘的两个音轨与其余全部内容...",
       1, 4, 3, 32, "[1/5] 校验原版光盘的两个音轨与其余全部... 25%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progressText(c.stage, c.done, c.total, Seconds(c.seconds), c.columns), c.text)
        << c.why;
  }
}

// The same three columns stay free without a share. kVerify has 75 characters, so it fits at 80
// columns; at 77 only 74 are usable, and the cut falls back to the last blank that leaves room for
// the dots.
TEST(ProgressTextTest, StageLineAloneFitted) {
  const struct {
    const char* why;
    const char* stage;
    int columns;
    const char* text;
  } cases[] = {
      {"fits", kVerify, 80, kVerify},
      {"one column too few", kVerify, 77,
       "[1/5] Verifying original retail Japanese Saturn disc (Track 1 & Track..."},
      {"narrow", kVerify, 42, "[1/5] Verifying original retail..."},
      {"too narrow", kVerify, 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fittedStageLine(c.stage, c.columns), c.text) << c.why;
}

}  // namespace
}  // namespace patcher::progress
