// The Windows path rules are plain text work, so they are checked on every host.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "patcher/platform/paths.h"

namespace patcher::paths::windows {
namespace {

// Feeds path texts to the Windows path functions and compares the returned text or flag with a
// literal, without touching a file system. Where a result depends on the working directory, the
// case passes it in, so the host's own folder plays no part. Each test is a table followed by one
// loop, and a failure prints the input that caused it. The tables overlap on purpose-built
// spellings such as drive-relative, share and device paths, which the functions must treat in
// different ways.
struct OneArgCase {
  const char* path;
  const char* expected;
};

// Only the table for relative uses a null expectation; the ones for join and absolute expect text
// in every case.
struct TwoArgCase {
  const char* first;
  const char* second;
  const char* expected;  // nullptr: no result
};

// Slashes become backslashes, repeated separators collapse and ".." cancels the element before it.
// What is left over depends on the root: "C:a\..\.." has no root and keeps the second ".." as
// "C:..", while "\a\..\..\b" cannot climb above its root and gives "\b". "C:" becomes "C:."
// because it means the drive's current folder, not its root.
TEST(WindowsPathsTest, Clean) {
  const OneArgCase cases[] = {
      {"", "."},
      {".", "."},
      {"a/b\\c", "a\\b\\c"},
      {"a//b\\\\c\\", "a\\b\\c"},
      {"a\\.\\b\\..\\c", "a\\c"},
      {"..\\..\\a", "..\\..\\a"},
      {"a\\..\\..", ".."},
      {"C:", "C:."},
      {"C:.", "C:."},
      {"C:\\", "C:\\"},
      {"c:/", "c:\\"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"C:a\\..\\..", "C:.."},
      {"\\a\\..\\..\\b", "\\b"},
      {"D:/Games//Saturn/./Halvern/", "D:\\Games\\Saturn\\Halvern"},
      {"\\\\NAS\\share", "\\\\NAS\\share"},
      {"//NAS/share/", "\\\\NAS\\share\\"},
      {"\\\\NAS\\share\\Disc\\..\\..\\x", "\\\\NAS\\share\\x"},
      {"\\\\?\\C:\\Games\\..\\Disc", "\\\\?\\C:\\Disc"},
      {"\\\\?\\UNC\\NAS\\share\\a\\..", "\\\\?\\UNC\\NAS\\share\\"},
      {"a\\..\\c:x", ".\\c:x"},  // must not turn into a drive-relative path
      {"a\\b:c", "a\\b:c"},
  };
  for (const OneArgCase& c : cases) EXPECT_EQ(clean(c.path), c.expected) << c.path;
}

// The joined text is also cleaned, so "D:\Games" and "..\x" give "D:\x", yet two empty parts stay
// empty instead of turning into ".". No separator is put after a bare drive: "C:" and "x" give
// "C:x", still relative to that drive's folder, and only a second part that brings its own
// separator makes it "C:\x".
TEST(WindowsPathsTest, Join) {
  const TwoArgCase cases[] = {
      {"", "", ""},
      {"", "a/b", "a\\b"},
      {"a", "", "a"},
      {"D:\\Games", "Saturn/Halvern", "D:\\Games\\Saturn\\Halvern"},
      {"D:\\Games\\", "\\Saturn", "D:\\Games\\Saturn"},
      {"D:\\Games", "..\\x", "D:\\x"},
      {"C:", "x", "C:x"},
      {"C:", "\\x", "C:\\x"},
      {"\\", "\\NAS", "\\NAS"},  // never a share made from two plain elements
      {"\\\\NAS\\share", "Disc", "\\\\NAS\\share\\Disc"},
  };
  for (const TwoArgCase& c : cases)
    EXPECT_EQ(join(c.first, c.second), c.expected) << c.first << " + " << c.second;
}

// Drops the last element and cleans the rest, but never goes above the root, so "D:\" is its own
// folder. A file directly in a share gives "\\NAS\share\" with the closing separator, in the same
// way as a file directly on a drive gives "D:\". A path without any folder gives ".", or "D:."
// when it names a drive.
TEST(WindowsPathsTest, Dir) {
  const OneArgCase cases[] = {
      {"", "."},
      {"Track 1.bin", "."},
      {"D:\\Games\\Halvern\\Track 1.bin", "D:\\Games\\Halvern"},
      {"D:/Games/Halvern/Track 1.bin", "D:\\Games\\Halvern"},
      {"D:\\Track 1.bin", "D:\\"},
      {"D:Track 1.bin", "D:."},
      {"D:\\", "D:\\"},
      {"\\\\NAS\\share\\Disc\\Track 1.bin", "\\\\NAS\\share\\Disc"},
      {"\\\\NAS\\share\\Track 1.bin", "\\\\NAS\\share\\"},
      {"\\\\NAS\\share", "\\\\NAS\\share"},
  };
  for (const OneArgCase& c : cases) EXPECT_EQ(dir(c.path), c.expected) << c.path;
}

// A path is absolute only with both a volume and a root: "C:x" has no root, and "\x" has no drive.
TEST(WindowsPathsTest, IsAbsolute) {
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\x", true},         {"c:/x", true},         {"C:\\", true}, {"\\\\NAS\\share", true},
      {"//NAS/share/x", true}, {"\\\\?\\C:\\x", true}, {"C:x", false}, {"C:", false},
      {"\\x", false},          {"/x", false},          {"x", false},   {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAbsolute(c.path), c.absolute) << c.path;
}

// The working directory supplies whatever the path lacks. "\Games" takes only its volume, be it a
// drive or a share. "c:Halvern" takes all of it, because the drive letters match regardless of
// case, while "D:Halvern" names another drive whose current folder is not given and so starts at
// the root, "D:\Halvern".
TEST(WindowsPathsTest, Absolute) {
  const TwoArgCase cases[] = {
      // path, working directory, result
      {"D:\\Games\\Halvern\\", "C:\\Users\\Ann", "D:\\Games\\Halvern"},
      {"Halvern", "C:\\Users\\Ann", "C:\\Users\\Ann\\Halvern"},
      {"..\\Bob/x", "C:\\Users\\Ann", "C:\\Users\\Bob\\x"},
      {"", "C:\\Users\\Ann", "C:\\Users\\Ann"},
      {"\\Games", "C:\\Users\\Ann", "C:\\Games"},
      {"\\Games", "\\\\NAS\\share\\Ann", "\\\\NAS\\share\\Games"},
      {"c:Halvern", "C:\\Users\\Ann", "C:\\Users\\Ann\\Halvern"},
      {"D:Halvern", "C:\\Users\\Ann", "D:\\Halvern"},
      {"D:", "C:\\Users\\Ann", "D:\\"},
      {"Disc", "\\\\NAS\\share", "\\\\NAS\\share\\Disc"},
      {"\\\\NAS\\share\\Disc\\.", "C:\\Users\\Ann", "\\\\NAS\\share\\Disc"},
  };
  for (const TwoArgCase& c : cases)
    EXPECT_EQ(absolute(c.first, c.second), c.expected) << c.first << " in " << c.second;
}

// Names are compared without regard to case, beyond ASCII too, but the result keeps the target's
// own spelling. From "C:\a\b" to "C:\a\c\d" only "C:\a" is shared, so one ".." leaves b and "c\d"
// follows. There is no result across two volumes, nor from "..\a" to "b", where the way back would
// need the name of the current folder.
TEST(WindowsPathsTest, Relative) {
  const TwoArgCase cases[] = {
      // base, target, result
      {"C:\\a\\b", "C:\\a\\b", "."},
      {"C:\\a\\b", "c:\\A\\B\\", "."},
      {"C:\\a\\b", "C:\\a\\b\\c\\d", "c\\d"},
      {"C:\\a\\b", "C:/a/b/c", "c"},
      {"C:\\a\\b", "C:\\a", ".."},
      {"C:\\a\\b", "C:\\a\\c\\d", "..\\c\\d"},
      {"C:\\", "C:\\a", "a"},
      {"C:\\a", "D:\\a", nullptr},
      {"\\\\NAS\\share", "\\\\nas\\Share\\Disc", "Disc"},
      {"\\\\NAS\\share\\Disc", "\\\\NAS\\other\\Disc", nullptr},
      {"\\\\NAS\\share", "C:\\share", nullptr},
      {"C:\\Æble\\Ölstube", "c:\\æble\\öLSTUBE\\x", "x"},
      {"C:\\Фото", "C:\\фото\\x", "x"},
      {"C:\\a", "C:\\\xE0\x81\x81\\x", "..\\\xE0\x81\x81\\x"},  // an overlong "A" is no letter
      {"C:\\a", "\\a", nullptr},  // rooted without a drive is not on C:
      {"a\\b", "a\\c", "..\\c"},
      {"..\\a", "b", nullptr},
      {"C:\\a", "\\\\?\\c:\\A\\b", "b"},  // a device spelling of the drive is the drive
      {"\\\\.\\C:\\a", "C:\\a", "."},
      {"\\\\NAS\\share", "\\\\?\\UNC\\nas\\share\\Disc", "Disc"},
      {"C:\\disc", "C:\\disc.\\new", "new"},
      {"C:\\disc", "C:\\disc \\new", "new"},
      {"C:\\disc", "\\\\?\\C:\\disc.\\new", "..\\disc.\\new"},  // literal names: another folder
  };
  for (const TwoArgCase& c : cases) {
    const std::optional<std::string> result = relative(c.first, c.second);
    if (c.expected == nullptr) {
      // The message is built only when the check fails, which is when result holds a value, so
      // *result is never read from an empty optional.
      EXPECT_FALSE(result.has_value()) << c.first << " -> " << c.second << " gave " << *result;
    } else {
      EXPECT_EQ(result.value_or("<none>"), c.expected) << c.first << " -> " << c.second;
    }
  }
}

// Brings different spellings of one place to the same text: a device prefix goes when a drive or
// share follows it, and so do dots and spaces at the end of each name. "C:\Disc. . .\new." loses
// the whole run after "Disc" and the last dot, giving "C:\Disc\new". Elements made only of dots
// and spaces stay. Letter case is kept, so "c:" and "C:" still differ in the result.
TEST(WindowsPathsTest, Comparable) {
  const OneArgCase cases[] = {
      {"C:\\Games\\Disc", "C:\\Games\\Disc"},
      {"\\\\?\\C:\\Games\\Disc", "C:\\Games\\Disc"},
      {"\\\\.\\c:\\Games\\Disc", "c:\\Games\\Disc"},
      {"//?/C:/Games", "C:\\Games"},
      {"\\\\?\\C:", "C:\\"},  // the drive itself stands for its root
      {"\\\\.\\C:\\", "C:\\"},
      {"\\\\?\\UNC\\NAS\\share\\Disc", "\\\\NAS\\share\\Disc"},
      {"\\\\.\\unc\\NAS\\share", "\\\\NAS\\share"},
      {"\\\\?\\Volume{1234}\\Disc", "\\\\?\\Volume{1234}\\Disc"},  // no drive to name
      {"C:\\Disc.\\new", "C:\\Disc\\new"},
      {"C:\\Disc \\new", "C:\\Disc\\new"},
      {"C:\\Disc. . .\\new.", "C:\\Disc\\new"},
      {"\\\\.\\C:\\Disc.\\new", "C:\\Disc\\new"},
      {"\\\\?\\C:\\Disc.\\new ", "C:\\Disc.\\new "},  // names in a \\?\ path are literal
      {"C:\\...\\x", "C:\\...\\x"},
      {"C:\\a\\. .\\x", "C:\\a\\. .\\x"},
      {"Disc.\\new", "Disc\\new"},
      {"C:\\Disc~1", "C:\\Disc~1"},  // 8.3 aliases are left alone
  };
  for (const OneArgCase& c : cases) EXPECT_EQ(comparable(c.path), c.expected) << c.path;
}

TEST(WindowsPathsTest, ExtendedLength) {
  // The ordinary working directory of most cases; the others pass a special one to show its
  // effect.
  const char* const cwd = "C:\\Users\\Ann";
  const struct {
    const char* path;
    const char* workingDirectory;
    const char* expected;
  } cases[] = {
      {"D:\\Games\\Disc", cwd, "\\\\?\\D:\\Games\\Disc"},
      {"d:/Games//Disc/", cwd, "\\\\?\\d:\\Games\\Disc"},
      {"D:\\Games\\x\\..\\.\\Disc", cwd, "\\\\?\\D:\\Games\\Disc"},
      {"D:\\", cwd, "\\\\?\\D:\\"},
      {"Disc\\Track 1.bin", cwd, "\\\\?\\C:\\Users\\Ann\\Disc\\Track 1.bin"},
      {"..\\Bob", cwd, "\\\\?\\C:\\Users\\Bob"},
      {".", cwd, "\\\\?\\C:\\Users\\Ann"},
      {"\\Games", cwd, "\\\\?\\C:\\Games"},
      {"C:Disc", cwd, "\\\\?\\C:\\Users\\Ann\\Disc"},
      {"D:Disc", "D:\\Games", "\\\\?\\D:\\Games\\Disc"},  // given drive D's own folder
      {"\\\\NAS\\share\\Disc", cwd, "\\\\?\\UNC\\NAS\\share\\Disc"},
      {"//NAS/share/Disc/../x", cwd, "\\\\?\\UNC\\NAS\\share\\x"},
      {"\\\\?\\D:\\Games\\..\\odd", cwd,
       "\\\\?\\D:\\Games\\..\\odd"},  // already extended: untouched
      {"\\\\?\\UNC\\NAS\\share", cwd, "\\\\?\\UNC\\NAS\\share"},
      {"\\\\.\\D:\\Games\\x\\..\\Disc", cwd, "\\\\?\\D:\\Games\\Disc"},
      {"\\\\.\\UNC\\NAS\\share\\Disc", cwd, "\\\\?\\UNC\\NAS\\share\\Disc"},
      {"\\\\.\\pipe\\x", cwd, "\\\\.\\pipe\\x"},
      {"D:\\Disc 1.\\Track 1.bin", cwd,
       "\\\\?\\D:\\Disc 1.\\Track 1.bin"},  // a listed name stays itself
      {"Disc", "", "Disc"},                 // no working directory: left to Windows
      {"", cwd, ""},                        // names nothing, not the working folder
      // A working folder that a launcher gave in a device spelling.
      {"Disc\\Track 1.bin", "\\\\?\\C:\\dumps", "\\\\?\\C:\\dumps\\Disc\\Track 1.bin"},
      {"..\\Disc", "\\\\?\\C:\\dumps\\x", "\\\\?\\C:\\dumps\\Disc"},
      {".", "\\\\?\\C:\\dumps", "\\\\?\\C:\\dumps"},
      {"\\Games", "\\\\?\\C:\\dumps", "\\\\?\\C:\\Games"},
      {"C:Disc", "\\\\?\\C:\\dumps", "\\\\?\\C:\\dumps\\Disc"},
      {"Disc", "\\\\?\\UNC\\NAS\\share\\dumps", "\\\\?\\UNC\\NAS\\share\\dumps\\Disc"},
      {"Disc", "\\\\.\\C:\\dumps\\x\\..", "\\\\?\\C:\\dumps\\Disc"},
      {"Disc", "\\\\.\\UNC\\NAS\\share", "\\\\?\\UNC\\NAS\\share\\Disc"},
      {"Disc", "\\\\?\\Volume{1234}\\dumps", "\\\\?\\Volume{1234}\\dumps\\Disc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extendedLength(c.path, c.workingDirectory), c.expected)
        << c.path << " in " << c.workingDirectory;
  }
}

TEST(WindowsPathsTest, AsWindowsOpensIt) {
  const OneArgCase cases[] = {
      {"C:\\disc.\\Track 1.bin", "C:\\disc\\Track 1.bin"},
      {"C:\\disc \\Track 1.bin ", "C:\\disc\\Track 1.bin"},
      {"C:/disc. . /Track 1.bin.", "C:/disc/Track 1.bin"},  // separators stay as typed
      {"disc.\\..\\x.", "disc\\..\\x"},
      {"..\\.\\...\\. .\\x",
       "..\\.\\...\\. .\\x"},  // dots and spaces alone are names Windows keeps
      {"\\\\NAS\\share.\\disc.", "\\\\NAS\\share.\\disc"},  // the volume stays as written
      {"\\\\.\\C:\\disc.\\x", "\\\\.\\C:\\disc\\x"},
      {"\\\\?\\C:\\disc.\\x ", "\\\\?\\C:\\disc.\\x "},  // names in a \\?\ path are literal
      {"D:disc.", "D:disc"},
      {"C:\\", "C:\\"},
      {"", ""},
  };
  for (const OneArgCase& c : cases) EXPECT_EQ(asWindowsOpensIt(c.path), c.expected) << c.path;
}

TEST(WindowsPathsTest, ElementEndingInDotOrSpace) {
  const OneArgCase cases[] = {
      {"C:\\Games\\out", ""},
      {"C:\\Games\\out.", "out."},
      {"C:\\Games\\out2 ", "out2 "},
      {"C:\\Games.\\out", "Games."},
      {"out..", "out.."},
      {"C:\\Games\\..\\.\\out", ""},
      {"C:\\Games\\out.bin", ""},
      {"\\\\?\\C:\\out.", "out."},
      {"\\\\.\\C:\\out", ""},
      {"\\\\NAS\\share\\out", ""},
      {"C:.", ""},
  };
  for (const OneArgCase& c : cases)
    EXPECT_EQ(elementEndingInDotOrSpace(c.path), c.expected) << c.path;
}

}  // namespace
TEST(WindowsPathsTest, NamesDevice) {
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {"\\\\.\\pipe\\patcher", true},
      {"//./pipe/patcher", true},
      {"\\\\.\\NUL", true},
      {"\\\\.\\COM1", true},
      {"\\\\.\\PhysicalDrive0", true},
      {"\\\\?\\GLOBALROOT\\Device\\Null", true},
      {"\\\\.\\", true},
      // Drives, shares and volumes hold files.
      {"\\\\.\\C:\\Track 1.bin", false},
      {"\\\\?\\C:\\Track 1.bin", false},
      {"\\\\?\\UNC\\NAS\\share\\Track 1.bin", false},
      {"\\\\.\\unc\\NAS\\share\\Track 1.bin", false},
      {"\\\\?\\Volume{12345678-0000-0000-0000-000000000000}\\Track 1.bin", false},
      {"\\\\NAS\\share\\Track 1.bin", false},
      {"C:\\Track 1.bin", false},
      // A DOS device name in a plain path is opened as an ordinary name.
      {"NUL", false},
      {"C:\\disc\\CON", false},
      {"pipe\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(namesDevice(c.path), c.device) << c.path;
}

}  // namespace patcher::paths::windows
