// What only the Windows file layer does: the system's copy, long paths and
// names that a plain Windows path would shorten.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/fileops/fileops.h"
#include "patcher/platform/copy.h"
#include "patcher/platform/file.h"
#include "patcher/platform/system_files.h"
#include "patcher/platform/paths.h"
#include "patcher/platform/utf16_windows.h"
#include "tests/support/temp_dir.h"

namespace patcher::platform {
namespace {

using test_support::TempDir;

// Exercises the file functions on real Windows files in temporary folders. Files are written
// through the layer and read back with contents(), while attributes are set and read with direct
// Windows calls. The last two tests change the process's current folder, and one of them an
// environment variable too, so they take their results first, undo the change and only then check.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// One read into 64 bytes, enough for the short texts used here ("track data" is 10); anything
// longer would come back cut off. On failure the result is empty and the test is already marked as
// failed.
std::string contents(const std::string& path) {
  Result<File> file = File::openRead(path);
  EXPECT_TRUE(file.ok()) << file.status().message();
  if (!file.ok()) return {};
  std::string text(64, '\0');
  Result<size_t> n = file->read(std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(n.ok());
  text.resize(n.ok() ? *n : 0);
  return text;
}

TEST(WindowsFileTest, SystemCopyGivesAnOrdinaryWritableFile) {
  const struct {
    const char* what;
    DWORD sourceAttributes;
  } cases[] = {
      {"plain", FILE_ATTRIBUTE_NORMAL},
      {"read-only", FILE_ATTRIBUTE_READONLY},
      {"read-only, hidden, system",
       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string src = dir.file("Track 2.bin");
    ASSERT_TRUE(writeWholeFile(src, bytes("track data"), 0644).ok());
    // A Windows system copy carries the source's attributes over to the target, so the target can
    // end up ordinary only if they are cleared there.
    ASSERT_TRUE(SetFileAttributesW(toWidePath(src).c_str(), c.sourceAttributes));
    const std::string dst = dir.file("copy.bin");

    ASSERT_TRUE(copyWholeFile(src, dst));
    const DWORD attributes = GetFileAttributesW(toWidePath(dst).c_str());
    EXPECT_EQ(
        attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
    EXPECT_EQ(contents(dst), "track data");
    Result<File> writable = File::openReadWrite(dst);
    EXPECT_TRUE(writable.ok()) << writable.status().message();
    // Windows refuses to delete a read-only file, so the attribute comes off before the temporary
    // folder goes.
    SetFileAttributesW(toWidePath(src).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// Paths as the program meets them: deeper than 260 characters, and names
// that end in a dot or a space, which only the extended form keeps.
TEST(WindowsFileTest, LongPathsAndNamesEndingInADotOrSpace) {
  TempDir dir;
  std::string folder = dir.path();
  // Four names of 70 characters with their separators make 4 * 71 = 284, and the two disc names
  // add 2 * 8 = 16. That is 300 on top of the temporary path, beyond the 260 limit, while each
  // name stays under the 255 allowed for one.
  for (int level = 0; level < 4; ++level)
    folder += "\\" + std::string(70, static_cast<char>('a' + level));
  folder += "\\Disc 1.\\Disc 2 ";
  ASSERT_GT(folder.size(), 300u);
  ASSERT_TRUE(makeDirectories(folder, 0755).ok());
  const std::string track = folder + "\\Track 1.bin";
  ASSERT_TRUE(writeWholeFile(track, bytes("sectors"), 0644).ok());

  Result<FileInfo> info = statPath(track);
  ASSERT_TRUE(info.ok()) << info.status().message();
  EXPECT_EQ(info->size, 7);
  Result<FileInfo> link = lstatPath(folder);
  ASSERT_TRUE(link.ok()) << link.status().message();
  EXPECT_TRUE(link->isDirectory);
  EXPECT_FALSE(link->isLink);
  // Lists the folder "Disc 1.". Just one entry may come back, so the "." and ".." that Windows
  // enumerates must be left out, and its name must keep the space at the end.
  const DirectoryListing parent = listDirectory(paths::windows::dir(folder));
  ASSERT_EQ(parent.entries.size(), 1u);
  EXPECT_EQ(parent.entries[0].name, "Disc 2 ");
  ASSERT_TRUE(parent.entries[0].info.has_value());
  EXPECT_TRUE(parent.entries[0].info->isDirectory);
  const DirectoryListing inner = listDirectory(folder);
  ASSERT_EQ(inner.entries.size(), 1u);
  ASSERT_TRUE(inner.entries[0].info.has_value());
  EXPECT_EQ(inner.entries[0].info->size, 7) << "the size comes with the listing";
  EXPECT_EQ(contents(track), "sectors");
  ASSERT_TRUE(copyWholeFile(track, folder + "\\copy.bin"));
  EXPECT_EQ(contents(folder + "\\copy.bin"), "sectors");
  // mkpatch's rename and removal of its temporary file, in the same folder.
  const Status renamed = renameNoReplace(folder + "\\copy.bin", folder + "\\renamed.bin");
  EXPECT_TRUE(renamed.ok()) << renamed.message();
  EXPECT_EQ(contents(folder + "\\renamed.bin"), "sectors");
  const Status removed = removeFile(folder + "\\renamed.bin");
  EXPECT_TRUE(removed.ok()) << removed.message();
  EXPECT_FALSE(statPath(folder + "\\renamed.bin").ok());
}

TEST(WindowsFileTest, RelativePathsStartFromTheCurrentFolder) {
  TempDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("here.bin"), bytes("x"), 0644).ok());
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(toWide(dir.path()).c_str()));
  const Result<FileInfo> plain = statPath("here.bin");
  // "sub" is never made: the path has to be reduced to "here.bin" by its text alone, not by
  // walking through the folders.
  const Result<FileInfo> dotted = statPath(".\\sub\\..\\here.bin");
  // Put back before dir is destroyed, since Windows does not remove a folder that is a process's
  // current one.
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(plain.ok()) << plain.status().message();
  EXPECT_TRUE(dotted.ok()) << dotted.status().message();
}

// "C:x" starts from drive C's own current folder, which Windows keeps in the
// "=C:" variable while the process's current folder is on another drive; the
// containment check and the file calls must both read it so.
TEST(WindowsFileTest, DriveRelativePathsStartFromTheDrivesOwnFolder) {
  TempDir dir;
  ASSERT_EQ(dir.path().substr(1, 2), ":\\");
  ASSERT_TRUE(writeWholeFile(dir.file("here.bin"), bytes("x"), 0644).ok());
  const std::string drive = dir.path().substr(0, 2);
  const std::string elsewhere = drive == "Z:" ? "C:\\" : "Z:\\";
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(toWide(elsewhere).c_str()));
  // With "=C:" set to the temporary folder, "C:here.bin" has to mean the here.bin in it, although
  // the current folder is on another drive.
  ASSERT_TRUE(SetEnvironmentVariableW(toWide("=" + drive).c_str(), toWide(dir.path()).c_str()));
  const std::string driveRelative = drive + "here.bin";
  const Result<std::string> absolute = paths::absolute(driveRelative);
  const Result<FileInfo> opened = statPath(driveRelative);
  const bool inside = fileops::isSubPath(driveRelative, dir.path());
  SetCurrentDirectoryW(previous);
  // A null value deletes the variable; left set, it would point later drive-relative paths at a
  // removed folder.
  SetEnvironmentVariableW(toWide("=" + drive).c_str(), nullptr);
  ASSERT_TRUE(absolute.ok()) << absolute.status().message();
  EXPECT_EQ(paths::windows::comparable(absolute.value()),
            paths::windows::comparable(dir.file("here.bin")));
  EXPECT_TRUE(opened.ok()) << opened.status().message();
  EXPECT_TRUE(inside);
}

}  // namespace
}  // namespace patcher::platform
