// The program stopped by a signal while it works (POSIX): it ends with
// "ERROR: interrupted" and exit status 1, leaving nothing of its own. The
// stages themselves are stopped in process (tests/patch); here the signal
// comes while the first stage digests a Track 1 far longer than any disc
// (sparse, so it costs no disk), which the run cannot finish first. POSIX
// only: Wine hands Ctrl+C to no process but the one that raises it, so on
// Windows the handler is tested in process (tests/platform/interrupt_test.cc).
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "tests/frontend/track_files.h"
#include "tests/support/running_child.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

using test_support::makeSizedFile;
using test_support::TempDir;

constexpr int64_t kEndlessTrack1 = int64_t{1} << 40;

TEST(InterruptedProgram, EndsWithOneErrorAndLeavesNothing) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"Ctrl+C", SIGINT}, {"termination", SIGTERM}, {"terminal closed", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string track1 = makeSizedFile(dir.path(), "disc/Track 1.bin", kEndlessTrack1);
    const std::string track2 = makeSizedFile(dir.path(), "disc/Track 2.bin", 2352);
    const std::string patch = dir.file("disc.imgpatch");
    test_support::writeFile(patch, test_support::smallestPatch());
    const std::string out = dir.file("out");
    test_support::RunningChild child(
        PATCHER_EXECUTABLE, {"-track1", track1, "-track2", track2, "-patch", patch, "-out", out});
    ASSERT_TRUE(child.waitForOutput("[1/5]"));
    child.signal(c.signal);
    const test_support::ChildResult result = child.finish();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.stderrBytes, "\nERROR: interrupted\n");
    EXPECT_EQ(result.stdoutBytes.find("SUCCESS"), std::string::npos);
    EXPECT_FALSE(platform::systemFileSystem().lstat(out).ok());
  }
}

}  // namespace
}  // namespace patcher

#endif
