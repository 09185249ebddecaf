// A line typed at the prompt that holds a NUL character: the system would
// read the path only up to it and open another path than the one typed, so
// it is refused, and nothing is searched.
#include <gtest/gtest.h>

#include <string>

#include "patcher/frontend/track_discovery.h"
#include "tests/frontend/track_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

TEST(TypedLine, ANulCharacterIsRefused) {
  test_support::TempDir tree;
  const std::string disc = test_support::makeFolder(tree.path(), "disc");
  test_support::makeSizedFile(disc, "Track 1.bin", kTrack1Size);
  test_support::makeSizedFile(disc, "Track 2.bin", kTrack2Size);
  const std::string refused =
      "\nERROR: the line typed holds a NUL character (\\x00), which no path can hold: drop the "
      "folder onto the window or type its path again\n";
  for (const std::string& typed :
       {disc + std::string(1, '\0') + "other\n", std::string(1, '\0') + disc + "\n",
        disc + std::string(1, '\0') + "\n"}) {
    const test_support::ChildResult result = test_support::runChild(
        PATCHER_EXECUTABLE, {"-patch", tree.file("missing.imgpatch")}, typed, tree.path());
    EXPECT_EQ(result.stderrBytes, refused);
    EXPECT_TRUE(result.stdoutBytes.ends_with("\nPress Enter to exit...\n")) << result.stdoutBytes;
    EXPECT_EQ(result.exitCode, 1);
  }
}

}  // namespace
}  // namespace patcher
