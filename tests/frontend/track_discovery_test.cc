#include "patcher/frontend/track_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/frontend/track_files.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

using testing::makeFolder;
using testing::makeSizedFile;
using testing::TempDir;

struct TrimCase {
  std::string input;
  std::string expected;
};

TEST(TrimDroppedPath, CutsQuotesAndSpacesOnly) {
  const TrimCase cases[] = {
      {"\"C:\\My Disc\"", "C:\\My Disc"},
      {"  '/my disc/'  ", "/my disc/"},
      {"\"' /x '\"", "/x"},
      {"/x \"y\"", "/x \"y"},
      {"\t/x\t", "\t/x\t"},
      {"/x\n", "/x\n"},
      {"\" ' \"", ""},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trimDroppedPath(c.input), c.expected) << "input [" << c.input << "]";
  }
}

TEST(TrimTypedLine, CutsWhiteSpaceThenQuotes) {
  const TrimCase cases[] = {
      {"/disc\r\n", "/disc"},
      {"  \"/my disc\"  \r\n", "/my disc"},
      {"\" /my disc/ \"\n", " /my disc/ "},
      {"'\"/disc\"'\n", "/disc"},
      {"\"\t/disc\t\"", "\t/disc\t"},
      {"\v\f\t/disc \n", "/disc"},
      // Unicode white space at either end: U+3000, U+00A0, U+0085, U+2000, U+205F, U+1680.
      {"\xE3\x80\x80/disc\xC2\xA0\n", "/disc"},
      {"\xC2\x85\xE2\x80\x80'/disc'\xE2\x81\x9F\xE1\x9A\x80", "/disc"},
      // Not white space: U+200B, U+001C, a stray lead byte.
      {"\xE2\x80\x8B/disc", "\xE2\x80\x8B/disc"},
      {"\x1C/disc", "\x1C/disc"},
      {"/disc\xC2", "/disc\xC2"},
      // White space inside the quotes stays, white space after them does not come off.
      {"\" /disc\" \xE3\x80\x80", " /disc"},
      {"'/光盘 1'\r\n", "/光盘 1"},
      {"\r\n", ""},
      {" '' ", ""},
      {"", ""},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trimTypedLine(c.input), c.expected) << "input [" << c.input << "]";
  }
}

class TrackDiscovery : public ::testing::Test {
 protected:
  std::string track1(const std::string& relative) {
    return makeSizedFile(tree.path(), relative, kTrack1Size);
  }
  std::string track2(const std::string& relative) {
    return makeSizedFile(tree.path(), relative, kTrack2Size);
  }
  TrackPair find() { return findTrackPairInDir(tree.path(), kTrack1Size, kTrack2Size); }

  TempDir tree;
};

TEST_F(TrackDiscovery, FindsBothAtTheTop) {
  const TrackPair expected{track1("Track 1.bin"), track2("Track 2.bin")};
  EXPECT_EQ(expected.Track1Path, paths::native::join(tree.path(), "Track 1.bin"));
  EXPECT_EQ(find(), expected);
}

TEST_F(TrackDiscovery, FindsTracksAtAnyDepthByTheirSizeOnly) {
  makeSizedFile(tree.path(), "Track 1.bin", kTrack1Size + 1);
  makeSizedFile(tree.path(), "a/Track 2.bin", kTrack2Size - 1);
  const TrackPair expected{track1("a/b/c/d/x.bin"), track2("z/DISC.BIN")};
  EXPECT_EQ(find(), expected);
}

TEST_F(TrackDiscovery, TakesTheFirstInPreOrderWithNamesInByteOrder) {
  // "A" sorts before "Track 1.bin", so the subfolder's tree comes first;
  // "Z.bin" sorts before "a.bin".
  track1("Track 1.bin");
  const std::string first1 = track1("A/deep/later.bin");
  track2("a.bin");
  const std::string first2 = track2("Z.bin");
  track1("B/other.bin");
  EXPECT_EQ(find(), (TrackPair{first1, first2}));
}

TEST_F(TrackDiscovery, FileOfTheOtherSizeDoesNotTakeAFoundPlace) {
  const std::string first1 = track1("1.bin");
  track1("2.bin");
  const std::string first2 = track2("3.bin");
  EXPECT_EQ(find(), (TrackPair{first1, first2}));
}

// A folder made under exactly `name`, by the system itself: on Windows
// through the extended form, since a plain path would lose a trailing dot or space.
std::string makeFolderNamedExactly(const std::string& root, const std::string& name) {
  const std::string path = paths::native::join(root, name);
#ifdef _WIN32
  const std::filesystem::path wide(std::u8string(path.begin(), path.end()));
  EXPECT_TRUE(CreateDirectoryW((L"\\\\?\\" + wide.wstring()).c_str(), nullptr)) << path;
#else
  EXPECT_TRUE(std::filesystem::create_directory(path)) << path;
#endif
  return path;
}

TEST_F(TrackDiscovery, FolderNamesEndingInADotOrSpaceAreSearched) {
  makeFolderNamedExactly(tree.path(), "Disc 1.");
  makeFolderNamedExactly(tree.path(), "Disc 2 ");
  const TrackPair expected{track1("Disc 1./Track 1.bin"), track2("Disc 2 /Track 2.bin")};
  EXPECT_EQ(expected.Track1Path, paths::native::join(tree.path(), "Disc 1.") + paths::kSeparator + "Track 1.bin");
  EXPECT_EQ(find(), expected);
}

TEST(TrackDiscoveryExtension, OnlyBinInAnyLetterCase) {
  const struct {
    std::string name;
    bool counts;
  } cases[] = {
      {"Track 1.bin", true},      {"DISC.BIN", true},        {"x.Bin", true},
      {".bin", true},             {"Track 1.bin.bak", false}, {"Track 1.bin.", false},
      {"Track 1.img", false},     {"Track 1", false},         {"bin", false},
      {"Track 1.bins", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    const std::string path = makeSizedFile(tree.path(), "sub/" + c.name, kTrack1Size);
    if (platform::listDirectory(tree.file("sub")).names != std::vector<std::string>{c.name}) {
      continue;  // Windows drops a trailing dot from a file name; nothing to test then
    }
    const TrackPair found = findTrackPairInDir(tree.path(), kTrack1Size, kTrack2Size);
    EXPECT_EQ(found.Track1Path, c.counts ? path : "");
    EXPECT_EQ(found.Track2Path, "");
  }
}

TEST_F(TrackDiscovery, RootIsVisitedUnderItsOwnName) {
  const std::string track = track1("x/t.bin");
  const std::string sep(1, paths::kSeparator);
  const std::string root = tree.path() + sep + "x" + sep;
  EXPECT_EQ(findTrackPairInDir(root, kTrack1Size, kTrack2Size).Track1Path, track);
  // A root that is a file is a candidate of its own, kept as passed.
  const std::string uncleaned = root + "." + sep + "t.bin";
  EXPECT_EQ(findTrackPairInDir(uncleaned, kTrack1Size, kTrack2Size).Track1Path, uncleaned);
}

TEST_F(TrackDiscovery, MissingRootFindsNothing) {
  EXPECT_EQ(findTrackPairInDir(tree.file("missing"), kTrack1Size, kTrack2Size), TrackPair{});
}

TEST_F(TrackDiscovery, SkipsAnUnreadableFolderAndGoesOn) {
  track1("locked/Track 1.bin");
  const std::string found2 = track2("open/Track 2.bin");
  const std::filesystem::path locked = std::filesystem::u8path(tree.file("locked"));
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const bool stillReadable = platform::listDirectory(tree.file("locked")).status.ok();
  const TrackPair found = find();
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  if (stillReadable) {
    GTEST_SKIP() << "a folder without permissions can still be listed here "
                    "(running as root, or no such permissions)";
  }
  EXPECT_EQ(found, (TrackPair{"", found2}));
}

TEST_F(TrackDiscovery, NeverFollowsLinks) {
  TempDir elsewhere;
  const std::string outside1 = makeSizedFile(elsewhere.path(), "Track 1.bin", kTrack1Size);
  makeSizedFile(elsewhere.path(), "Track 2.bin", kTrack2Size);
  std::error_code error;
  std::filesystem::create_symlink(std::filesystem::u8path(outside1),
                                  std::filesystem::u8path(tree.file("link.bin")), error);
  if (!error) {
    std::filesystem::create_directory_symlink(std::filesystem::u8path(elsewhere.path()),
                                              std::filesystem::u8path(tree.file("linked")), error);
  }
  if (error) GTEST_SKIP() << "cannot make symbolic links here: " << error.message();

  EXPECT_EQ(find(), TrackPair{});
  EXPECT_EQ(findTrackPairInDir(tree.file("linked"), kTrack1Size, kTrack2Size), TrackPair{});
}

TEST_F(TrackDiscovery, DroppedFolderIsSearched) {
  const std::string folder = makeFolder(tree.path(), "my disc");
  const TrackPair expected{track1("my disc/a/Track 1.bin"), track2("my disc/b/Track 2.bin")};
  const struct {
    std::vector<std::string> positional;
    TrackPair expected;
  } cases[] = {
      {{folder}, expected},
      {{"\"" + folder + "\" "}, expected},
      {{" '" + folder + "'"}, expected},
      {{folder, tree.file("missing")}, expected},  // only the first counts
      {{folder + "\t"}, {}},                       // a tab is part of the path
      {{tree.file("missing"), folder}, {}},
      {{""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("first argument [" + c.positional.front() + "]");
    EXPECT_EQ(locateTrackPair(c.positional), c.expected);
  }
}

TEST_F(TrackDiscovery, DroppedFileIsTrack1AndTrack2IsSearchedBesideIt) {
  track1("disc/Track 1.bin");  // the dropped file wins over this one
  const std::string dropped = makeSizedFile(tree.path(), "disc/sub/anything.img", 10);
  const std::string track2Path = track2("disc/sub/deeper/Track 2.bin");
  track2("disc/Track 2.bin");  // not in the dropped file's folder
  EXPECT_EQ(locateTrackPair({dropped}), (TrackPair{dropped, track2Path}));

  // Dropping Track 2 itself names it twice; the patch's checks reject that later.
  EXPECT_EQ(locateTrackPair({track2Path}), (TrackPair{track2Path, track2Path}));
}

TEST_F(TrackDiscovery, DroppedFileWithoutFolderPartSearchesTheCurrentFolder) {
  const std::string track2Path = track2("Track 2.bin");
  makeSizedFile(tree.path(), "x.img", 1);
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::u8path(tree.path()));
  const TrackPair found = locateTrackPair({"x.img"});
  std::filesystem::current_path(saved);
  EXPECT_EQ(found, (TrackPair{"x.img", "Track 2.bin"}));
}

}  // namespace
}  // namespace patcher
