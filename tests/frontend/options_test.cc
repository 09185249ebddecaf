/*
 * Runs the command line parser over a table of argument lists and compares the outcome with the
 * expected one, then the error message or the parsed options, whichever that outcome fills. The
 * usage text is checked separately, as one exact string. Both are called directly with plain
 * strings, so no process is started and no file is touched.
 */
#include "patcher/frontend/options.h"

#include <gtest/gtest.h>

namespace patcher {
namespace {

using Outcome = ParsedCommandLine::Outcome;

// Rows are filled by position: the braces for `options` give track1, track2, out, patch and
// positional in that order. A string field inserted among them would shift the later values
// without a compile error.
struct ParseCase {
  std::vector<std::string> arguments;
  Outcome outcome;
  std::string message;  // Error only
  Options options;      // Run only
};

// Only the first "=" splits an argument, so "-out=x=y" gives out the value "x=y". Names are
// case-sensitive, and an error about a name shows it with one dash and without its value:
// "--Track1=a" is reported as "-Track1". A syntax error quotes the argument exactly as typed.
const ParseCase parseCases[] = {
    {{}, Outcome::kRun, "", {}},
    // One or two dashes; "=" or the next argument as the value.
    {{"-track1", "a", "--track2=b", "--out", "c", "-patch=d"},
     Outcome::kRun,
     "",
     {"a", "b", "c", "d", {}}},
    {{"-out="}, Outcome::kRun, "", {}},
    {{"-out=x=y"}, Outcome::kRun, "", {"", "", "x=y", "", {}}},
    // The next argument is a value whatever it looks like.
    {{"-track1", "-track2", "dir"}, Outcome::kRun, "", {"-track2", "", "", "", {"dir"}}},
    {{"-track1", "--"}, Outcome::kRun, "", {"--", "", "", "", {}}},
    // The last value counts.
    {{"-track1", "a", "-track1="}, Outcome::kRun, "", {}},
    {{"-out=a", "--out", "b"}, Outcome::kRun, "", {"", "", "b", "", {}}},
    // "--" ends the options and is dropped; the first positional argument ends them too.
    {{"-out", "o", "--", "-track1", "a"}, Outcome::kRun, "", {"", "", "o", "", {"-track1", "a"}}},
    {{"dir", "-track1", "a"}, Outcome::kRun, "", {"", "", "", "", {"dir", "-track1", "a"}}},
    {{"-", "-out", "o"}, Outcome::kRun, "", {"", "", "", "", {"-", "-out", "o"}}},
    {{"--", "--"}, Outcome::kRun, "", {"", "", "", "", {"--"}}},
    {{""}, Outcome::kRun, "", {"", "", "", "", {""}}},
    // Help, whatever follows it.
    {{"-h"}, Outcome::kHelp, "", {}},
    {{"-help"}, Outcome::kHelp, "", {}},
    {{"--help", "-x"}, Outcome::kHelp, "", {}},
    {{"--h=1"}, Outcome::kHelp, "", {}},
    {{"-out", "o", "-help=no"}, Outcome::kHelp, "", {}},
    // Errors stop at the first bad argument.
    {{"-x"}, Outcome::kError, "flag provided but not defined: -x", {}},
    {{"--Track1=a"}, Outcome::kError, "flag provided but not defined: -Track1", {}},
    {{"-x=1", "-h"}, Outcome::kError, "flag provided but not defined: -x", {}},
    {{"-out"}, Outcome::kError, "flag needs an argument: -out", {}},
    {{"-track1", "a", "--patch"}, Outcome::kError, "flag needs an argument: -patch", {}},
    {{"---x"}, Outcome::kError, "bad flag syntax: ---x", {}},
    {{"-=x"}, Outcome::kError, "bad flag syntax: -=x", {}},
    {{"--=", "-h"}, Outcome::kError, "bad flag syntax: --=", {}},
    {{"---"}, Outcome::kError, "bad flag syntax: ---", {}},
};

TEST(ParseCommandLine, Table) {
  for (const ParseCase& c : parseCases) {
    std::string shown;
    // The brackets keep an empty argument visible: a list holding one "" shows " []", an empty
    // list shows nothing.
    for (const std::string& argument : c.arguments) shown += " [" + argument + "]";
    SCOPED_TRACE("arguments:" + shown);
    const ParsedCommandLine parsed = parseCommandLine(c.arguments);
    // A wrong outcome ends the whole test, since the comparisons below depend on it; later rows
    // then do not run.
    ASSERT_EQ(parsed.outcome, c.outcome);
    if (c.outcome == Outcome::kError) {
      EXPECT_EQ(parsed.message, c.message);
    }
    // Help and error rows stop here, so options read before the stop are not compared: "-out o
    // -help=no" may leave "o" in out.
    if (c.outcome != Outcome::kRun) continue;
    EXPECT_EQ(parsed.options.track1, c.options.track1);
    EXPECT_EQ(parsed.options.track2, c.options.track2);
    EXPECT_EQ(parsed.options.out, c.options.out);
    EXPECT_EQ(parsed.options.patch, c.options.patch);
    EXPECT_EQ(parsed.options.positional, c.options.positional);
  }
}

TEST(UsageText, ListsTheOptionsByName) {
  EXPECT_EQ(
      usageText("C:\\Games\\patcher.exe"),
      "Usage of C:\\Games\\patcher.exe:\n"
      "  -format string\n"
      "    \tOutput: cue (disc.cue, Track1.bin, Track2.bin) or chd (disc.chd); default cue, chd "
      "for a CHD dump\n"
      "  -out string\n"
      "    \tNew output directory for disc.cue, Track1.bin, Track2.bin\n"
      "  -patch string\n"
      "    \tPath to halvern_brisklow_r5.imgpatch\n"
      "  -track1 string\n"
      "    \tPath to retail Japanese Track 1.bin\n"
      "  -track2 string\n"
      "    \tPath to retail Japanese Track 2.bin\n");
}

}  // namespace
}  // namespace patcher
