// Names with control characters in the program's messages: shown escaped,
// so that the error stays one line and cannot change the terminal. Only
// POSIX file names can hold such characters; names inside cue sheets and
// archives are tested on every system with their readers.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "patcher/frontend/track_discovery.h"
#include "patcher/platform/file_system.h"
#include "tests/frontend/track_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

TEST(ShownNames, ControlCharactersInPathsAreEscaped) {
  test_support::TempDir tree;
  const std::string disc = test_support::makeFolder(tree.path(), "disc");
  test_support::makeSizedFile(disc, "Track 1.bin", kTrack1Size);
  test_support::makeSizedFile(disc, "Track 2.bin", kTrack2Size);
  const std::string patch = tree.file("disc.imgpatch");
  test_support::writeFile(patch, test_support::smallestPatch());
  const std::string out = test_support::makeFolder(tree.path(), "out\x1b[2J\r\nSUCCESS!");
  const std::string pipe = tree.file("pipe\x1b]0;title\x07");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    const char* why;
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {"an output folder that exists",
       {"-patch", patch, "-out", out, disc},
       "output directory already exists (refusing overwrite): " + tree.path() +
           "/out\\x1b[2J\\x0d\\x0aSUCCESS!"},
      {"a dropped pipe",
       {"-patch", patch, pipe},
       "stat " + tree.path() + "/pipe\\x1b]0;title\\x07: a device, pipe or socket, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const test_support::ChildResult result =
        test_support::runChild(PATCHER_EXECUTABLE, c.arguments);
    EXPECT_EQ(result.stderrBytes, "\nERROR: " + c.error + "\n");
    EXPECT_EQ(result.exitCode, 1);
  }
}

}  // namespace
}  // namespace patcher

#endif
