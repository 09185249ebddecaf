// The run's output folder: made only by the run that asks first, taken
// away whole by a run stopped from outside, and never inside the dump's
// folder, however the path leads there.
#include "patcher/patch/output_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/platform/interrupt.h"
#include "patcher/platform/paths.h"
#include "tests/support/folder_link.h"
#include "tests/support/temp_dir.h"

namespace patcher::patch {
namespace {

using test_support::TempDir;

std::string under(const std::string& folder, const std::string& name) {
  return paths::native::join(folder, name);
}

// The parent "new" does not exist beforehand either, so create() has to make the missing parents
// along with the last folder. The second object is built before the first one creates anything, so
// its refusal must come from what create() finds on disk at that moment. A plain file standing at
// the path gets the same refusal as a folder.
TEST(OutputFolderTest, OnlyTheFirstRunMakesTheFolder) {
  TempDir dir;
  const std::string out = under(under(dir.path(), "new"), "out");
  OutputFolder first(platform::systemFileSystem(), out);
  OutputFolder second(platform::systemFileSystem(), out);
  EXPECT_TRUE(first.create().ok());
  EXPECT_EQ(second.create().message(),
            "output directory already exists (refusing overwrite): " + out);
  test_support::writeFile(dir.file("file"), "x");
  OutputFolder onAFile(platform::systemFileSystem(), dir.file("file"));
  EXPECT_EQ(onAFile.create().message(),
            "output directory already exists (refusing overwrite): " + dir.file("file"));
}

// A stop takes away what this run made; any other failure leaves it, and a
// stop never touches a folder another run made.
TEST(OutputFolderTest, AStoppedRunTakesAwayWhatItMade) {
  const struct {
    const char* why;
    // The first cause carries the added context "read x", yet the expected message is plain
    // "interrupted": a stop is told by the kind of the status and reported without where it
    // happened. Other failures keep their own text.
    Status cause;
    bool made;  // this run made the folder
    bool folderLeft;
    std::string message;
  } cases[] = {
      {"stopped", platform::interruptedError().withContext("read x"), true, false, "interrupted"},
      {"failed", Status::error("write x: No space left on device", ErrorKind::kInputOutput), true,
       true, "write x: No space left on device"},
      {"stopped, another run's folder", platform::interruptedError(), false, true, "interrupted"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string out = dir.file("out");
    OutputFolder folder(platform::systemFileSystem(), out);
    // With `made` false the folder is put there directly, without create(), so `folder` has no
    // successful creation of its own to undo and must leave it alone.
    const Status made = c.made ? folder.create()
                               : platform::systemFileSystem().makeDirectories(out, 0755);
    ASSERT_TRUE(made.ok()) << made.message();
    // A file inside makes the folder non-empty, so taking it away means removing its contents too.
    test_support::writeFile(folder.file("Track1.bin"), "written");
    (void)folder.file("disc.cue");  // named, never made
    const Status result = folder.failed(c.cause);
    EXPECT_EQ(result.message(), c.message) << c.why;
    EXPECT_EQ(platform::systemFileSystem().stat(out).ok(), c.folderLeft) << c.why;
    // The file must share the folder's fate; a folder kept after a plain failure still holds what
    // was written.
    EXPECT_EQ(platform::systemFileSystem().stat(under(out, "Track1.bin")).ok(), c.folderLeft)
        << c.why;
  }
}

TEST(OutputFolderTest, NeverInsideTheDumpsFolderThroughALink) {
  TempDir dir;
  platform::FileSystem& fs = platform::systemFileSystem();
  const std::string disc = dir.file("disc");
  ASSERT_TRUE(fs.makeDirectories(under(disc, "inner"), 0755).ok());
  ASSERT_TRUE(fs.makeDirectories(dir.file("elsewhere"), 0755).ok());
  const std::string track = under(disc, "Track 1.bin");
  test_support::writeFile(track, "track");
  const std::string toDisc = dir.file("to disc");
  // Leads back to the temp directory that contains the link, so the dump's folder can also be
  // reached as "to top/disc".
  const std::string toTop = dir.file("to top");
  ASSERT_TRUE(test_support::makeFolderLink(disc, toDisc));
  ASSERT_TRUE(test_support::makeFolderLink(dir.path(), toTop));
  struct Case {
    const char* why;
    std::string output;
    std::string track;
    bool inside;
  };
  // Apart from the case of the folder itself, the output paths do not exist yet, and "a/b" lacks
  // two levels. The answer therefore has to come from resolving the part of the path that exists.
  std::vector<Case> cases = {
      {"beside the dump", dir.file("out"), track, false},
      {"inside it, as written", under(disc, "out"), track, true},
      {"the folder itself", disc, track, true},
      {"through a link to the dump's folder", under(toDisc, "out"), track, true},
      {"through a link to its parent", under(under(toTop, "disc"), "out"), track, true},
      {"deeper, through a link", under(under(toDisc, "inner"), "a/b"), track, true},
      {"a track named through a linked folder", under(disc, "out"), under(toDisc, "Track 1.bin"),
       true},
      {"a link's neighbour", under(toTop, "elsewhere"), track, false},
  };
#ifndef _WIN32
  // A track that is itself a link, elsewhere, to the dump's file.
  const std::string linkedTrack = under(dir.file("elsewhere"), "linked.bin");
  // The link's own folder is "elsewhere", but the bytes it names lie in "disc". The check must
  // follow the track to its file, or an output in "disc" would pass as being outside.
  ASSERT_EQ(symlink(track.c_str(), linkedTrack.c_str()), 0);
  cases.push_back(
      {"a track that is a link into the dump's folder", under(disc, "out"), linkedTrack, true});
  cases.push_back({"beside such a link", dir.file("out"), linkedTrack, false});
#endif
  for (const Case& c : cases) EXPECT_EQ(outputInside(fs, c.output, c.track), c.inside) << c.why;
  // The links go before `dir` does: a cleanup that followed "to top" would come back to the very
  // tree it is removing.
  for (const std::string& link : {toDisc, toTop}) EXPECT_TRUE(test_support::removeFolderLink(link));
}

}  // namespace
}  // namespace patcher::patch
