#include "mkpatch/options.h"

#include <gtest/gtest.h>

#include <functional>

namespace mkpatch {
namespace {

using Outcome = ParsedCommandLine::Outcome;

const std::vector<std::string> kRequired = {"-track1", "a",    "-track2", "b",    "-modified",
                                            "m",       "-cue", "c",       "-out", "o"};

Options requiredOnly() {
  Options options;
  options.track1 = "a", options.track2 = "b", options.modified = "m", options.cue = "c";
  options.out = "o";
  return options;
}

Options with(std::function<void(Options&)> change) {
  Options options = requiredOnly();
  change(options);
  return options;
}

struct ParseCase {
  std::vector<std::string> extra;  // after the required options
  Outcome outcome;
  std::string message;  // Error only
  Options options;      // Run only
};

const ParseCase kCases[] = {
    {{}, Outcome::kRun, "", requiredOnly()},
    {{"--level=0", "-extreme"}, Outcome::kRun, "", with([](Options& o) {
       o.level = 0, o.extreme = true;
     })},
    {{"-extreme=false", "-level", "3"}, Outcome::kRun, "", with([](Options& o) { o.level = 3; })},
    {{"-base", "prg=10:20", "--base=w=0:1", "-base", "prg=5:5"},
     Outcome::kRun,
     "",
     with([](Options& o) {
       o.bases = {{"prg", {10, 20}}, {"w", {0, 1}}, {"prg", {5, 5}}};
     })},
    {{"-out", "p2"}, Outcome::kRun, "", with([](Options& o) { o.out = "p2"; })},
    {{"-h"}, Outcome::kHelp, "", {}},
    {{"--help"}, Outcome::kHelp, "", {}},
    // Malformed values.
    {{"-level", "10"}, Outcome::kError, "invalid value \"10\" for flag -level", {}},
    {{"-level=-1"}, Outcome::kError, "invalid value \"-1\" for flag -level", {}},
    {{"-level", "x"}, Outcome::kError, "invalid value \"x\" for flag -level", {}},
    {{"-extreme=yes"}, Outcome::kError, "invalid value \"yes\" for flag -extreme", {}},
    {{"-base", "PRG=1:2"}, Outcome::kError, "invalid value \"PRG=1:2\" for flag -base", {}},
    {{"-base", "other=1:2"}, Outcome::kError, "invalid value \"other=1:2\" for flag -base", {}},
    {{"-base", "prg=1"}, Outcome::kError, "invalid value \"prg=1\" for flag -base", {}},
    {{"-base", "prg=1:0"}, Outcome::kError, "invalid value \"prg=1:0\" for flag -base", {}},
    {{"-base", "prg=-1:2"}, Outcome::kError, "invalid value \"prg=-1:2\" for flag -base", {}},
    {{"-base", "prg=1:2x"}, Outcome::kError, "invalid value \"prg=1:2x\" for flag -base", {}},
    {{"-base", "chr=:2"}, Outcome::kError, "invalid value \"chr=:2\" for flag -base", {}},
    {{"-base", "w=99999999999999999999:1"},
     Outcome::kError,
     "invalid value \"w=99999999999999999999:1\" for flag -base",
     {}},
    // Unknown, incomplete, or left over.
    {{"-patch", "p"}, Outcome::kError, "flag provided but not defined: -patch", {}},
    {{"-base"}, Outcome::kError, "flag needs an argument: -base", {}},
    {{"---x"}, Outcome::kError, "bad flag syntax: ---x", {}},
    {{"extra"}, Outcome::kError, "unexpected argument: extra", {}},
    {{"-out="}, Outcome::kError, "missing required flag: -out", {}},
    {{"-track1="}, Outcome::kError, "missing required flag: -track1", {}},
};

TEST(MkpatchOptions, Table) {
  for (const ParseCase& c : kCases) {
    std::vector<std::string> arguments = kRequired;
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    std::string shown;
    for (const std::string& argument : c.extra) shown += " [" + argument + "]";
    SCOPED_TRACE("after the required options:" + shown);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    ASSERT_EQ(parsed.outcome, c.outcome);
    if (c.outcome == Outcome::kError) {
      EXPECT_EQ(parsed.message, c.message);
    }
    if (c.outcome == Outcome::kRun) {
      EXPECT_TRUE(parsed.options == c.options);
    }
  }
}

TEST(MkpatchOptions, NothingGivenNamesTheFirstRequiredFlag) {
  const ParsedCommandLine parsed = parseCommandLine({});
  EXPECT_EQ(parsed.outcome, Outcome::kError);
  EXPECT_EQ(parsed.message, "missing required flag: -track1");
}

TEST(MkpatchOptions, UsageListsEveryOptionByName) {
  EXPECT_EQ(
      usageText("mkpatch"),
      "Usage of mkpatch:\n"
      "  -base NAME=FIRST:COUNT\n    \tXOR base NAME=FIRST:COUNT (NAME prg, chr or w; repeatable)\n"
      "  -cue string\n    \tPath to the cue sheet of the patched disc\n"
      "  -extreme\n    \tUse the extreme variant of the xz preset\n"
      "  -level int\n    \txz compression preset 0-9 (default 9)\n"
      "  -modified string\n    \tPath to the modified Track 1 the patch must produce\n"
      "  -out string\n    \tNew patch file to write\n"
      "  -track1 string\n    \tPath to the original Track 1\n"
      "  -track2 string\n    \tPath to the original Track 2\n");
}

}  // namespace
}  // namespace mkpatch
