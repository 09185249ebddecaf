// mkpatch as a child process that something happens to while it works: a
// termination request, another run taking the output name, too little
// memory. Each ends with exit status 1, one "ERROR: ..." line and nothing
// left in the folder but what was there. POSIX only: signals, and on Linux
// an address-space limit set in the child.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "tests/mkpatch/test_disc.h"
#include "tests/support/child_process.h"
#include "tests/support/running_child.h"
#include "tests/support/fragments.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/terminal_screen.h"

namespace mkpatch::test_support {
namespace {

using patcher::test_support::readFile;
using patcher::test_support::RunningChild;
using patcher::test_support::writeFile;

// Fresh random user data in every sector: the compression stage then takes
// far longer than a test needs to act on a stage line.
constexpr int64_t kSlowSectors = 1500;

TestDisc everySectorNew(int64_t sectors) {
  TestDisc disc(sectors);
  for (int64_t lba = 0; lba < sectors; ++lba) disc.setUserData(lba, disc.newUserData(lba + 1));
  return disc;
}

std::vector<std::string> argumentsOf(const Options& options) {
  return {"-track1",        options.track1, "-track2",   options.track2, "-modified",
          options.modified, "-cue",         options.cue, "-out",         options.out};
}

std::vector<std::string> sortedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : patcher::platform::systemFileSystem().listDirectory(folder).entries)
    names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

void expectOneError(const patcher::test_support::ChildResult& result, const std::string& message) {
  EXPECT_EQ(result.exitCode, 1) << result.stderrBytes;
  EXPECT_EQ(result.stdoutBytes.find("SUCCESS"), std::string::npos);
  EXPECT_EQ(result.stderrBytes.substr(0, 7), "ERROR: ") << result.stderrBytes;
  EXPECT_TRUE(patcher::test_support::containsEveryFragment(result.stderrBytes, message));
  EXPECT_EQ(result.stderrBytes.find('\n'), result.stderrBytes.size() - 1) << result.stderrBytes;
}

struct InterruptCase {
  const char* stageLine;  // sent once this is on standard output
  int signal;
};

const InterruptCase kInterrupts[] = {
    {"[1/5]", SIGINT},
    {"[3/5]", SIGINT},
    {"[3/5]", SIGTERM},
    {"[3/5]", SIGHUP},
};

TEST(MkpatchInterruptions, TerminationRequestsRemoveTheTemporary) {
  const TestDisc disc = everySectorNew(kSlowSectors);
  for (const InterruptCase& c : kInterrupts) {
    SCOPED_TRACE(std::string(c.stageLine) + " signal " + std::to_string(c.signal));
    RunFiles files(disc);
    const std::vector<std::string> before = sortedNames(files.dir.path());
    RunningChild child(MKPATCH_EXECUTABLE, argumentsOf(files.options));
    ASSERT_TRUE(child.waitForOutput(c.stageLine));
    child.signal(c.signal);
    const patcher::test_support::ChildResult result = child.finish();
    expectOneError(result, "ERROR: interrupted\n");
    EXPECT_EQ(result.stderrBytes, "ERROR: interrupted\n");
    EXPECT_EQ(sortedNames(files.dir.path()), before);
  }
}

// Ctrl+C typed into the terminal while a stage shows its progress: the
// stage's line is left as it is printed (the share and the terminal's
// "^C" written over) and the error starts a fresh line. Random sectors
// enough for the compression to take seconds: the first share shows after one.
TEST(MkpatchInterruptions, CtrlCOnAProgressLineLeavesTheTerminalClean) {
  constexpr int kColumns = 100;
  RunFiles files(everySectorNew(8000));
  const std::vector<std::string> before = sortedNames(files.dir.path());
  bool typed = false;
  const patcher::test_support::TerminalRun run = patcher::test_support::runProgramOnTerminal(
      MKPATCH_EXECUTABLE, argumentsOf(files.options), kColumns,
      patcher::test_support::ctrlCOnceStageShowsProgress("[3/5]", typed));
  ASSERT_TRUE(typed) << run.output;
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("^C"), std::string::npos) << run.output;  // echoed, then written over
  EXPECT_EQ(patcher::test_support::terminalScreen(run.output, kColumns),
            (std::vector<std::string>{
                "[1/5] Reading original and modified Track 1, sorting sectors...",
                "[2/5] Planning delta runs against the bases...",
                "[3/5] Compressing the six streams (xz preset 9)...",
                "ERROR: interrupted",
            }))
      << run.output;
  EXPECT_EQ(sortedNames(files.dir.path()), before);
}

// Another run that takes the output name while this one works is an
// existing output: it is left as it is, and the temporary goes.
TEST(MkpatchInterruptions, OutputTakenWhileWorking) {
  const TestDisc disc = everySectorNew(kSlowSectors);
  RunFiles files(disc);
  RunningChild child(MKPATCH_EXECUTABLE, argumentsOf(files.options));
  ASSERT_TRUE(child.waitForOutput("[3/5]"));
  writeFile(files.options.out, "the other run's patch");
  const patcher::test_support::ChildResult result = child.finish();
  expectOneError(result, "output file already exists (refusing overwrite): |new.imgpatch\n");
  EXPECT_EQ(readFile(files.options.out), "the other run's patch");
  EXPECT_FALSE(
      patcher::platform::systemFileSystem().lstat(files.options.out + ".mkpatch-partial").ok());
}

// A sanitizer's own shadow memory does not fit under such a limit.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MKPATCH_TESTS_UNDER_ASAN
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MKPATCH_TESTS_UNDER_ASAN
#endif

#if defined(__linux__) && !defined(MKPATCH_TESTS_UNDER_ASAN)
// Allocation failures under a limit of the data segment (ulimit -d, that is
// setrlimit RLIMIT_DATA, in the child's shell just before mkpatch starts):
// it counts what the program allocates, not the shared libraries mapped
// into it, whose size depends on how the system's libraries were built.
struct MemoryCase {
  const char* name;
  int64_t sectors;
  int limitMiB;
  const char* level;
  std::vector<BaseOption> bases;
  const char* message;
};

TEST(MkpatchInterruptions, OutOfMemoryIsAnError) {
  const MemoryCase cases[] = {
      // The preset-9 encoder for 3 MB needs about 40 MiB more than the rest.
      {"an encoder's memory",
       kSlowSectors,
       40,
       "9",
       {},
       "out of memory while compressing stream 0"},
      // 12 MB of base user data beside the 14 MB of its sectors read, where
      // the rest needs less than 16 MiB. (Sorting the sectors needs less than
      // the bases' reading: at most the longest base's worth of undecided sectors.)
      {"a base's user data",
       6000,
       24,
       "0",
       {{"prg", {0, 6000}}},
       "base prg=0:6000: cannot allocate 12288000 bytes for 6000 sectors"},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunFiles files(everySectorNew(c.sectors), c.bases);
    const std::vector<std::string> before = sortedNames(files.dir.path());
    std::vector<std::string> arguments = {
        "-c", "ulimit -d " + std::to_string(c.limitMiB * 1024) + " && exec \"$0\" \"$@\"",
        MKPATCH_EXECUTABLE};
    for (const std::string& argument : argumentsOf(files.options)) arguments.push_back(argument);
    arguments.push_back("-level");
    arguments.push_back(c.level);
    for (const BaseOption& base : c.bases) {
      arguments.push_back("-base");
      arguments.push_back(base.name + "=" + std::to_string(base.run.First) + ":" +
                          std::to_string(base.run.Count));
    }
    const patcher::test_support::ChildResult result =
        patcher::test_support::runChild("/bin/sh", arguments);
    expectOneError(result, c.message);
    EXPECT_EQ(sortedNames(files.dir.path()), before);
  }
}
#endif

}  // namespace
}  // namespace mkpatch::test_support

#endif  // _WIN32
