/*
 * Checks when one path counts as lying inside another folder, for Windows and POSIX spellings and
 * for the system the tests run on. The first two tests are tables of path, folder and expected
 * answer, handed to isSubPathWindows and isSubPathPosix with a made-up working folder, so both
 * sets of rules run on every build. The last test calls isSubPath on real temporary paths, first
 * missing and then created, and expects the same answers both times.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "patcher/fileops/fileops.h"
#include "patcher/platform/paths.h"
#include "tests/support/temp_dir.h"

namespace patcher::fileops {
namespace {

struct SubPathCase {
  const char* what;
  const char* path;
  const char* dir;
  // A folder counts as inside itself, so equal paths give true.
  bool inside;
};

TEST(IsSubPathTest, WindowsRules) {
  // Relative rows are resolved against this folder, and it also makes C: the working drive. The
  // real working folder of the test run plays no part.
  const char* const cwd = "C:\\Users\\Ann\\Downloads";
  const SubPathCase cases[] = {
      {"same folder", "D:\\Games\\Saturn\\Halvern", "D:\\Games\\Saturn\\Halvern", true},
      {"different letter case", "d:\\games\\SATURN\\halvern", "D:\\Games\\Saturn\\Halvern", true},
      {"non-ASCII letter case", "D:\\Spiele\\ÜBER ДИСК", "d:\\spiele\\über диск", true},
      {"trailing separator", "D:\\Games\\Saturn\\Halvern\\", "D:\\Games\\Saturn\\Halvern", true},
      {"forward slashes", "D:/Games/Saturn/Halvern/out", "D:\\Games\\Saturn\\Halvern", true},
      {"relative path in absolute folder", "Halvern\\out", "C:\\Users\\Ann\\Downloads\\Halvern",
       true},
      {"absolute path in relative folder", "C:\\Users\\Ann\\Downloads\\Halvern\\out", "Halvern",
       true},
      {"two levels below", "D:\\Games\\Saturn\\Halvern\\a\\b", "D:\\Games\\Saturn\\Halvern", true},
      {"parent", "D:\\Games\\Saturn", "D:\\Games\\Saturn\\Halvern", false},
      {"sibling", "D:\\Games\\Saturn\\Other", "D:\\Games\\Saturn\\Halvern", false},
      {"sibling sharing a prefix", "D:\\Games\\Saturn\\Halvern2", "D:\\Games\\Saturn\\Halvern",
       false},
      {"climbing out with ..", "D:\\Games\\Saturn\\Halvern\\..\\Other",
       "D:\\Games\\Saturn\\Halvern", false},
      {"other drive", "E:\\Games\\Saturn\\Halvern", "D:\\Games\\Saturn\\Halvern", false},
      {"share against drive", "\\\\NAS\\share\\Disc", "D:\\Disc", false},
      {"inside a share", "\\\\nas\\SHARE\\Disc\\out", "\\\\NAS\\share\\Disc", true},
      {"share root", "\\\\NAS\\share\\Disc", "\\\\NAS\\share", true},
      {"other share", "\\\\NAS\\other\\Disc", "\\\\NAS\\share\\Disc", false},
      {"folder named ..backup", "D:\\Disc\\..backup", "D:\\Disc", true},
      {"below a folder named ..backup", "D:\\Disc\\..backup\\out", "D:\\Disc", true},
      {"folder named a..b", "D:\\Disc\\a..b", "D:\\Disc", true},
      {"..backup one level deeper", "D:\\Disc\\sub\\..backup", "D:\\Disc", true},
      {"rooted path on the working drive", "\\Users\\Ann\\x", "c:\\users", true},
      {"drive-relative on the working drive", "C:Halvern\\out",
       "C:\\Users\\Ann\\Downloads\\Halvern", true},
      {"drive-relative on another drive", "D:Disc\\out", "D:\\Disc", true},
      {"drive root", "D:\\Disc", "D:\\", true},
      {"trailing dot on the folder", "D:\\Disc.\\new", "D:\\Disc", true},
      {"trailing space on the folder", "D:\\Disc \\new", "D:\\Disc", true},
      {"trailing dots and spaces", "D:\\Disc . .\\new", "D:\\Disc", true},
      {"trailing dot on the disc folder", "D:\\Disc\\new", "D:\\Disc.", true},
      {"relative with a trailing dot", "Halvern.\\new", "C:\\Users\\Ann\\Downloads\\Halvern", true},
      {"\\\\?\\ spelling of the drive", "\\\\?\\D:\\Disc\\new", "D:\\Disc", true},
      {"\\\\.\\ spelling of the drive", "\\\\.\\d:\\disc\\new", "D:\\Disc", true},
      {"\\\\.\\ spelling with a trailing dot", "\\\\.\\D:\\Disc.\\new", "D:\\Disc", true},
      {"device spelling of the disc folder", "D:\\Disc\\new", "\\\\?\\D:\\Disc", true},
      {"\\\\?\\ drive alone is its root", "D:\\Disc", "\\\\?\\D:", true},
      {"\\\\?\\UNC spelling of the share", "\\\\?\\UNC\\NAS\\share\\Disc\\new",
       "\\\\nas\\share\\Disc", true},
      {"\\\\.\\UNC spelling of the share", "\\\\.\\UNC\\NAS\\share\\Disc", "\\\\NAS\\share\\Disc",
       true},
      {"\\\\?\\ on another drive", "\\\\?\\E:\\Disc\\new", "D:\\Disc", false},
      {"\\\\?\\ names are literal", "\\\\?\\D:\\Disc.\\new", "D:\\Disc", false},
      {"a sibling with more letters", "D:\\Disc.x\\new", "D:\\Disc", false},
  };
  for (const SubPathCase& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the text names the row that failed.
    EXPECT_EQ(isSubPathWindows(c.path, c.dir, cwd), c.inside)
        << c.what << ": " << c.path << " in " << c.dir;
  }
}

TEST(IsSubPathTest, PosixRules) {
  const char* const cwd = "/home/ann/Downloads";
  // Letter case counts here, and a backslash is an ordinary character: "/disc/..\\x" is one odd
  // name below /disc, not a step up. Repeated separators and single dots vanish before comparing.
  // "../x" resolves to /home/ann/x, which is outside the working folder that "." stands for.
  const SubPathCase cases[] = {
      {"same folder", "/games/saturn/halvern", "/games/saturn/halvern", true},
      {"letter case counts", "/games/saturn/Halvern", "/games/saturn/halvern", false},
      {"trailing separator", "/games/saturn/halvern/", "/games/saturn/halvern", true},
      {"repeated separators and dots", "/games//saturn/./halvern/out", "/games/saturn/halvern",
       true},
      {"backslash is part of a name", "/disc/..\\x", "/disc", true},
      {"relative path in absolute folder", "halvern/out", "/home/ann/Downloads/halvern", true},
      {"absolute path in relative folder", "/home/ann/Downloads/halvern/out", "halvern", true},
      {"relative against relative", "./halvern", ".", true},
      {"two levels below", "/games/saturn/halvern/a/b", "/games/saturn/halvern", true},
      {"parent", "/games/saturn", "/games/saturn/halvern", false},
      {"sibling", "/games/saturn/other", "/games/saturn/halvern", false},
      {"sibling sharing a prefix", "/games/saturn/halvern2", "/games/saturn/halvern", false},
      {"climbing out with ..", "/games/saturn/halvern/../other", "/games/saturn/halvern", false},
      {"relative path climbing out", "../x", ".", false},
      {"folder named ..backup", "/disc/..backup", "/disc", true},
      {"below a folder named ..backup", "/disc/..backup/out", "/disc", true},
      {"folder named a..b", "/disc/a..b", "/disc", true},
      {"..backup one level deeper", "/disc/sub/..backup", "/disc", true},
      {"root", "/disc", "/", true},
  };
  for (const SubPathCase& c : cases) {
    EXPECT_EQ(isSubPathPosix(c.path, c.dir, cwd), c.inside)
        << c.what << ": " << c.path << " in " << c.dir;
  }
}

// The build's own rules against the real file system: answers must not
// change when the paths come into existence.
TEST(IsSubPathTest, NativeAnswersDoNotDependOnExistence) {
  test_support::TempDir temp;
  const std::string disc = temp.file("disc");
  const std::string out = paths::native::join(disc, "out");
  const std::string backup = paths::native::join(disc, "..backup");
  // The name begins with "disc", so a plain text prefix comparison would wrongly put it inside.
  const std::string sibling = temp.file("disc2");
  // The missing pass has to come first, since the folders made in the second pass stay.
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "paths exist" : "paths missing");
    if (exists) {
      for (const std::string& folder : {out, backup, sibling}) {
        // Creating out also creates disc, its parent, so disc needs no entry in the list.
        std::filesystem::create_directories(
            std::filesystem::path(std::u8string(folder.begin(), folder.end())));
      }
    }
    EXPECT_TRUE(isSubPath(disc, disc));
    EXPECT_TRUE(isSubPath(out, disc));
    EXPECT_TRUE(isSubPath(backup, disc));
    // Being inside goes one way only: a parent is not inside its own subfolder.
    EXPECT_FALSE(isSubPath(disc, out));
    EXPECT_FALSE(isSubPath(sibling, disc));
    // Relative paths here start from the real working folder of the test run, which exists in both
    // passes.
    EXPECT_TRUE(isSubPath(".", "."));
    EXPECT_FALSE(isSubPath("..", "."));
  }
}

}  // namespace
}  // namespace patcher::fileops
