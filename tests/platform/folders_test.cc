// Folders as the output needs them: made only by the run that asks first,
// removed again, and their real locations, whatever links lead there.
#include <gtest/gtest.h>

#include <string>

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/platform/system_files.h"
#include "patcher/platform/paths.h"
#include "tests/support/folder_link.h"
#include "tests/support/temp_dir.h"

namespace patcher::platform {
namespace {

using test_support::TempDir;

// Runs the folder functions on a real temporary folder and checks both what is on disk afterwards
// and how the error texts begin. One test makes folders and one removes them; the third resolves
// paths through links, which it makes first and takes away again before the temporary folder goes.
// The tables pair a path with the outcome expected for it. Each test has a TempDir of its own, so
// none relies on another.
TEST(FoldersTest, ANewFolderIsMadeOnlyWhereNothingIsYet) {
  TempDir dir;
  test_support::writeFile(dir.file("file"), "x");
  ASSERT_TRUE(makeDirectories(dir.file("folder"), 0755).ok());
  const struct {
    std::string path;
    bool made;
    ErrorKind kind;  // when not made
    const char* why;
  } cases[] = {
      {dir.file("new"), true, ErrorKind::kOther, "nothing there"},
      {paths::native::join(dir.file("a"), "b"), true, ErrorKind::kOther, "parents made too"},
      {dir.file("folder"), false, ErrorKind::kAlreadyExists, "a folder is there"},
      {dir.file("file"), false, ErrorKind::kAlreadyExists, "a file is there"},
      {paths::native::join(dir.file("file"), "x"), false, ErrorKind::kInputOutput,
       "a parent is a file"},
  };
  for (const auto& c : cases) {
    // The cases share one folder. "a" is not there yet, so "a/b" succeeds only if the missing
    // parent is made too, while "folder" and "file", set up above, are refused as existing.
    const Status made = makeNewDirectory(c.path, 0755);
    EXPECT_EQ(made.ok(), c.made) << c.why << ": " << made.message();
    if (c.made) {
      EXPECT_TRUE(statPath(c.path).ok() && statPath(c.path)->isDirectory) << c.why;
    } else {
      EXPECT_EQ(made.kind(), c.kind) << c.why << ": " << made.message();
      // rfind with start 0 can match only at the very beginning, giving 0 or npos, so this is a
      // starts-with check. The system's wording after the prefix differs between platforms and is
      // left open.
      EXPECT_EQ(made.message().rfind("mkdir ", 0), 0u) << made.message();
    }
  }
}

TEST(FoldersTest, AnEmptyFolderIsRemoved) {
  TempDir dir;
  ASSERT_TRUE(makeNewDirectory(dir.file("out"), 0755).ok());
  ASSERT_TRUE(makeDirectories(dir.file("full"), 0755).ok());
  // A single file inside is enough for the removal to be refused.
  test_support::writeFile(paths::native::join(dir.file("full"), "file"), "x");
  EXPECT_TRUE(removeDirectory(dir.file("out")).ok());
  EXPECT_FALSE(statPath(dir.file("out")).ok());
  const Status full = removeDirectory(dir.file("full"));
  EXPECT_EQ(full.message().rfind("rmdir " + dir.file("full") + ": ", 0), 0u) << full.message();
  const Status missing = removeDirectory(dir.file("missing"));
  EXPECT_EQ(missing.message().rfind("rmdir " + dir.file("missing") + ": ", 0), 0u)
      << missing.message();
}

// Every way of naming a folder, through links or not, gives one real path;
// what does not exist yet is joined onto its deepest existing folder.
TEST(FoldersTest, RealPathsResolveLinks) {
  TempDir dir;
  const std::string disc = dir.file("disc");
  ASSERT_TRUE(makeDirectories(paths::native::join(disc, "inner"), 0755).ok());
  const std::string toDisc = dir.file("to disc");
  const std::string toTop = dir.file("to top");
  ASSERT_TRUE(test_support::makeFolderLink(disc, toDisc));
  ASSERT_TRUE(test_support::makeFolderLink(dir.path(), toTop));
  // Expected paths are built on this result and not on disc itself, since the temporary folder may
  // lie behind a link of its own, as /tmp does on macOS.
  Result<std::string> real = realPath(disc);
  ASSERT_TRUE(real.ok()) << real.status().message();
  EXPECT_TRUE(paths::native::isAbsolute(*real)) << *real;
  const auto under = [](const std::string& folder, const std::string& rest) {
    return paths::native::join(folder, rest);
  };
  const struct {
    std::string path;
    std::string real;
    const char* why;
  } cases[] = {
      {disc, *real, "the folder itself"},
      {toDisc, *real, "a link to it"},
      {under(toTop, "disc"), *real, "through a link to its parent"},
      {under(disc, "inner"), under(*real, "inner"), "a folder inside it"},
      {under(toDisc, "inner"), under(*real, "inner"), "a folder inside the link"},
      {under(toDisc, "out"), under(*real, "out"), "a new folder in the link"},
      {under(under(toTop, "disc"), "out/deeper"), under(*real, "out/deeper"),
       "new folders below a link to the parent"},
  };
  for (const auto& c : cases) {
    // For the new folder "out" in the link, the deepest folder that exists is "to disc"; it
    // resolves to *real, and "out" is joined on again, giving *real/out.
    Result<std::string> resolved = realPathOfDeepestExisting(systemFileSystem(), c.path);
    ASSERT_TRUE(resolved.ok()) << c.why << ": " << resolved.status().message();
    EXPECT_EQ(paths::native::clean(*resolved), paths::native::clean(c.real)) << c.why;
  }
  EXPECT_EQ(realPath(toDisc).ok() ? *realPath(toDisc) : "", *real);
  // Removed here, since a removal of the folder would go through them.
  for (const std::string& link : {toDisc, toTop})
    EXPECT_TRUE(test_support::removeFolderLink(link)) << link;
  // Unlike realPathOfDeepestExisting, realPath fails when the path itself does not exist.
  const Result<std::string> missing = realPath(dir.file("missing"));
  EXPECT_EQ(missing.status().message().rfind("realpath " + dir.file("missing") + ": ", 0), 0u)
      << missing.status().message();
}

}  // namespace
}  // namespace patcher::platform
