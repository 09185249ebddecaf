// Where the output may go, with the whole program as a child: never into
// the dump's folder, whatever link leads there (a link to the folder, to
// its parent, a track named through a linked folder), for either output.
// The refusal comes before anything is read or made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef __linux__
#include <unistd.h>
#endif

#include "patcher/frontend/track_discovery.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/platform/paths.h"
#include "tests/frontend/track_files.h"
#include "tests/support/child_process.h"
#include "tests/support/folder_link.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

using test_support::makeFolder;
using test_support::makeSizedFile;
using test_support::TempDir;

std::string under(const std::string& folder, const std::string& relative) {
  return paths::native::join(folder, relative);
}

std::vector<std::string> sortedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : platform::systemFileSystem().listDirectory(folder).entries)
    names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputPlace, NeverInsideTheDumpsFolderThroughALink) {
  TempDir dir;
  const std::string disc = makeFolder(dir.path(), "disc");
  const std::string track1 = makeSizedFile(disc, "Track 1.bin", kTrack1Size);
  const std::string track2 = makeSizedFile(disc, "Track 2.bin", kTrack2Size);
  const std::string patch = dir.file("disc.imgpatch");
  test_support::writeFile(patch, test_support::smallestPatch());
  const std::string toDisc = dir.file("to disc");
  const std::string toTop = dir.file("to top");
  ASSERT_TRUE(test_support::makeFolderLink(disc, toDisc));
  ASSERT_TRUE(test_support::makeFolderLink(dir.path(), toTop));
  const std::string refused =
      "\nERROR: output directory must be outside the original disc directory\n";
  const struct {
    const char* why;
    std::vector<std::string> arguments;
  } cases[] = {
      {"the folder dropped, the output through a link to it",
       {"-patch", patch, "-out", under(toDisc, "out"), disc}},
      {"the folder dropped, the output through a link to its parent",
       {"-patch", patch, "-out", under(toTop, "disc/out"), disc}},
      {"as a CHD", {"-patch", patch, "-format", "chd", "-out", under(toDisc, "out"), disc}},
      {"the tracks named through a linked folder, the output in the real one",
       {"-patch", patch, "-track1", under(toDisc, "Track 1.bin"), "-track2",
        under(toDisc, "Track 2.bin"), "-out", under(disc, "out")}},
      {"the tracks named, the output deeper through a link",
       {"-patch", patch, "-track1", track1, "-track2", track2, "-out",
        under(toTop, "disc/new/out")}},
  };
  const std::vector<std::string> before = sortedNames(disc);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const test_support::ChildResult result =
        test_support::runChild(PATCHER_EXECUTABLE, c.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.stderrBytes.starts_with(refused)) << result.stderrBytes;
    EXPECT_EQ(result.stdoutBytes.find("[1/5]"), std::string::npos) << result.stdoutBytes;
    EXPECT_EQ(sortedNames(disc), before);
  }
  for (const std::string& link : {toDisc, toTop}) EXPECT_TRUE(test_support::removeFolderLink(link));
}

#ifdef __linux__
// A bind mount shows the dump's folder under a path that no link resolves
// to it: the folder is known by its identity. Made in a mount namespace of
// the child's own (unshare -m), so nothing outside the test sees it; that
// takes root.
TEST(OutputPlace, NeverInsideTheDumpsFolderThroughABindMount) {
  if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  TempDir dir;
  const std::string disc = makeFolder(dir.path(), "disc");
  makeSizedFile(disc, "Track 1.bin", kTrack1Size);
  makeSizedFile(disc, "Track 2.bin", kTrack2Size);
  const std::string patch = dir.file("disc.imgpatch");
  test_support::writeFile(patch, test_support::smallestPatch());
  const std::string mounted = makeFolder(dir.path(), "mounted");
  const test_support::ChildResult result = test_support::runChild(
      "/usr/bin/unshare",
      {"-m", "/bin/sh", "-c",
       "mount --bind \"$1\" \"$2\" && exec \"$3\" -patch \"$4\" -out \"$2/out\" \"$1\"", "sh", disc,
       mounted, PATCHER_EXECUTABLE, patch});
  EXPECT_EQ(result.exitCode, 1) << result.stderrBytes;
  EXPECT_TRUE(result.stderrBytes.starts_with(
      "\nERROR: output directory must be outside the original disc directory\n"))
      << result.stderrBytes;
  EXPECT_EQ(sortedNames(disc), (std::vector<std::string>{"Track 1.bin", "Track 2.bin"}));
}
#endif

}  // namespace
}  // namespace patcher
