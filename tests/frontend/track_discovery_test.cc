#include "patcher/frontend/track_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/frontend/track_files.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

using test_support::makeFolder;
using test_support::makeSizedFile;
using test_support::TempDir;

struct TrimCase {
  std::string input;
  std::string expected;
};

// Double quotes, single quotes and spaces come off both ends in any mixture, with no need to pair
// up. In /x "y" the last quote goes and the inner one stays. Tabs and line ends are kept as part
// of the path.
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

// There are two passes in a fixed order, white space and then quotes, with no return to white
// space. So `" /my disc/ "` and a line end first loses the line end, then its quotes, and keeps
// the inner spaces.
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

// How a case names the pair it expects; the search gives the tracks' locations.
enum class TrackLayout { kSplit, kMerged, kChd, kSubchannel };
enum class TrackForm { kPlain, kSubchannel };  // a track in a file of its own

TrackPair pairOf(const std::string& track1, const std::string& track2,
                 TrackLayout layout = TrackLayout::kSplit, TrackForm form1 = TrackForm::kPlain,
                 TrackForm form2 = TrackForm::kPlain) {
  using fileops::TrackLocation;
  const auto own = [](const std::string& path, TrackForm form, int64_t size) {
    if (path.empty()) return TrackLocation{};
    return form == TrackForm::kSubchannel ? TrackLocation::subchannelRange(path, 0, size)
                                          : TrackLocation::wholeFile(path);
  };
  switch (layout) {
    case TrackLayout::kMerged:
      return {TrackLocation::fileRange(track1, 0, kTrack1Size),
              TrackLocation::fileRange(track2, kTrack1Size, kTrack2Size)};
    case TrackLayout::kChd:
      return {TrackLocation::inChd(track1, 1), TrackLocation::inChd(track2, 2)};
    case TrackLayout::kSubchannel:
      return {TrackLocation::subchannelRange(track1, 0, kTrack1Size),
              TrackLocation::subchannelRange(track2, kTrack1Size, kTrack2Size)};
    case TrackLayout::kSplit: break;
  }
  return {own(track1, form1, kTrack1Size), own(track2, form2, kTrack2Size)};
}

// What a dropped path gives when it is not refused.
TrackPair located(const std::vector<std::string>& positional) {
  // A refusal is recorded as a failure and gives an empty pair, so tests that expect a refusal
  // must call locateTrackPair themselves.
  Result<TrackPair> found = locateTrackPair(positional);
  EXPECT_TRUE(found.ok()) << found.status().message();
  return found.ok() ? found.value() : TrackPair{};
}

// Each test gets a fresh tree. Relative paths are written with forward slashes, and missing
// folders on the way are made.
class TrackDiscovery : public ::testing::Test {
 protected:
  std::string track1(const std::string& relative) {
    return makeSizedFile(tree.path(), relative, kTrack1Size);
  }
  std::string track2(const std::string& relative) {
    return makeSizedFile(tree.path(), relative, kTrack2Size);
  }
  // Searches with the retail sizes, which the files from track1 and track2 have exactly.
  TrackPair find() { return findTrackPairInDir(tree.path(), kTrack1Size, kTrack2Size); }

  TempDir tree;
};

TEST_F(TrackDiscovery, FindsBothAtTheTop) {
  const TrackPair expected = pairOf(track1("Track 1.bin"), track2("Track 2.bin"));
  EXPECT_EQ(expected.track1.path, paths::native::join(tree.path(), "Track 1.bin"));
  EXPECT_EQ(find(), expected);
}

TEST_F(TrackDiscovery, FindsTracksAtAnyDepthByTheirSizeOnly) {
  makeSizedFile(tree.path(), "Track 1.bin", kTrack1Size + 1);
  makeSizedFile(tree.path(), "a/Track 2.bin", kTrack2Size - 1);
  const TrackPair expected = pairOf(track1("a/b/c/d/x.bin"), track2("z/DISC.BIN"));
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
  EXPECT_EQ(find(), (pairOf(first1, first2)));
}

TEST_F(TrackDiscovery, FileOfTheOtherSizeDoesNotTakeAFoundPlace) {
  const std::string first1 = track1("1.bin");
  track1("2.bin");
  const std::string first2 = track2("3.bin");
  EXPECT_EQ(find(), (pairOf(first1, first2)));
}

// A folder made under exactly `name`, by the system itself: on Windows
// through the extended form, since a plain path would lose a trailing dot or space.
std::string makeFolderNamedExactly(const std::string& root, const std::string& name) {
  const std::string path = paths::native::join(root, name);
#ifdef _WIN32
  // Going through char8_t has the name read as UTF-8, not in the system's code page.
  const std::filesystem::path wide(std::u8string(path.begin(), path.end()));
  // The extended prefix turns off path normalization, which would otherwise strip the trailing dot
  // or space.
  EXPECT_TRUE(CreateDirectoryW((L"\\\\?\\" + wide.wstring()).c_str(), nullptr)) << path;
#else
  EXPECT_TRUE(std::filesystem::create_directory(path)) << path;
#endif
  return path;
}

TEST_F(TrackDiscovery, FolderNamesEndingInADotOrSpaceAreSearched) {
  makeFolderNamedExactly(tree.path(), "Disc 1.");
  makeFolderNamedExactly(tree.path(), "Disc 2 ");
  const TrackPair expected = pairOf(track1("Disc 1./Track 1.bin"), track2("Disc 2 /Track 2.bin"));
  EXPECT_EQ(expected.track1.path,
            paths::native::join(tree.path(), "Disc 1.") + paths::kSeparator + "Track 1.bin");
  EXPECT_EQ(find(), expected);
}

TEST(TrackDiscoveryExtension, OnlyBinInAnyLetterCase) {
  const struct {
    std::string name;
    bool counts;
  } cases[] = {
      {"Track 1.bin", true},   {"DISC.BIN", true},         {"x.Bin", true},
      {".bin", true},          {"Track 1.bin.bak", false}, {"Track 1.bin.", false},
      {"Track 1.img", false},  {"Track 1", false},         {"bin", false},
      {"Track 1.bins", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    const std::string path = makeSizedFile(tree.path(), "sub/" + c.name, kTrack1Size);
    const platform::DirectoryListing listing =
        platform::systemFileSystem().listDirectory(tree.file("sub"));
    if (listing.entries.size() != 1 || listing.entries[0].name != c.name) {
      continue;  // Windows drops a trailing dot from a file name; nothing to test then
    }
    const TrackPair found = findTrackPairInDir(tree.path(), kTrack1Size, kTrack2Size);
    EXPECT_EQ(found.track1.path, c.counts ? path : "");
    EXPECT_EQ(found.track2.path, "");
  }
}

TEST_F(TrackDiscovery, RootIsVisitedUnderItsOwnName) {
  const std::string track = track1("x/t.bin");
  const std::string sep(1, paths::kSeparator);
  const std::string root = tree.path() + sep + "x" + sep;
  EXPECT_EQ(findTrackPairInDir(root, kTrack1Size, kTrack2Size).track1.path, track);
  // A root that is a file is a candidate of its own, kept as passed.
  const std::string uncleaned = root + "." + sep + "t.bin";
  EXPECT_EQ(findTrackPairInDir(uncleaned, kTrack1Size, kTrack2Size).track1.path, uncleaned);
}

TEST_F(TrackDiscovery, MissingRootFindsNothing) {
  // Finding nothing is an empty pair, not an error.
  EXPECT_EQ(findTrackPairInDir(tree.file("missing"), kTrack1Size, kTrack2Size), TrackPair{});
}

TEST_F(TrackDiscovery, SkipsAnUnreadableFolderAndGoesOn) {
  track1("locked/Track 1.bin");
  const std::string found2 = track2("open/Track 2.bin");
  const std::filesystem::path locked = std::filesystem::u8path(tree.file("locked"));
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const bool stillReadable =
      platform::systemFileSystem().listDirectory(tree.file("locked")).status.ok();
  const TrackPair found = find();
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  if (stillReadable) {
    GTEST_SKIP() << "a folder without permissions can still be listed here "
                    "(running as root, or no such permissions)";
  }
  EXPECT_EQ(found, (pairOf("", found2)));
}

// What the file system refuses on the way is passed over, as a folder that
// cannot be read is; the search goes on with the rest. Made to fail through
// the file system the search reads through, so that it works as root too.
TEST_F(TrackDiscovery, WalkFaultsPassOverWhatCannotBeRead) {
  using platform::FileOperation;
  const std::string first1 = track1("a/Track 1.bin");
  const std::string first2 = track2("b/Track 2.bin");
  const std::string later2 = track2("c/Track 2.bin");
  const struct {
    const char* what;
    platform::FaultInjectingFileSystem::Fault fault;
    TrackPair expected;
  } cases[] = {
      {"a folder that cannot be listed, mid-walk",
       {FileOperation::ListDirectory, tree.file("b"), 1, false, "Input/output error"},
       pairOf(first1, later2)},
      {"the dropped folder itself cannot be listed",
       {FileOperation::ListDirectory, tree.path(), 1, false, "Input/output error"},
       TrackPair{}},
      {"the dropped folder vanishes before it is looked at",
       {FileOperation::Stat, tree.path(), 1, false, "No such file or directory"},
       TrackPair{}},
      {"nothing fails",
       {FileOperation::ListDirectory, tree.file("none"), 1, false, ""},
       pairOf(first1, first2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FaultInjectingFileSystem fs(c.fault);
    const Result<TrackPair> found = locateTrackPair({tree.path()}, fs);
    ASSERT_TRUE(found.ok()) << found.status().message();
    EXPECT_EQ(*found, c.expected);
  }
}

// A file listed, then gone (or locked) when it is opened: its fault is the
// answer where the search had to read it.
TEST_F(TrackDiscovery, FileThatVanishesAfterItsListingGivesItsFault) {
  using platform::FileOperation;
  const std::string ecm = makeSizedFile(tree.path(), "disc/Track 1.bin.ecm", 100);
  const std::string chd = paths::native::join(tree.path(), "disc/disc.chd");
  test_support::writeFile(
      chd, test_support::readFile(paths::native::join(
               paths::native::join(PATCHER_TEST_DATA_DIR, "chd"), "retail_layout.chd")));
  const struct {
    const char* what;
    std::string dropped;
    platform::FaultInjectingFileSystem::Fault fault;
    std::string expected;  // the fault, or "" for a pair found
  } cases[] = {
      {"an ECM file",
       ecm,
       {FileOperation::OpenRead, ecm, 1, true, "No such file or directory"},
       "open " + ecm + ": No such file or directory"},
      {"an ECM file that is there",
       ecm,
       {FileOperation::OpenRead, "none", 1, true, ""},
       ecm + ": not an ECM file (no ECM signature)"},
      // Taken as a CHD all the same, so that the run names the fault.
      {"a CHD", chd, {FileOperation::OpenRead, chd, 1, true, "Permission denied"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FaultInjectingFileSystem fs(c.fault);
    const Result<TrackPair> found = locateTrackPair({c.dropped}, fs);
    if (c.expected.empty()) {
      ASSERT_TRUE(found.ok()) << found.status().message();
      EXPECT_EQ(*found, pairOf(chd, chd, TrackLayout::kChd));
    } else {
      EXPECT_EQ(found.status().message(), c.expected);
    }
  }
}

// An .ecm of endless tiny records (nothing but zero bytes after its
// signature, here a sparse file of 1 TiB) is walked only up to the largest
// size of use, so the search ends at once.
TEST_F(TrackDiscovery, EndlessEcmIsWalkedOnlyUpToTheDiscsSize) {
  const std::string ecm = tree.file("disc.bin.ecm");
  test_support::writeFile(ecm, std::string("ECM\0", 4));
  std::error_code error;
  std::filesystem::resize_file(std::filesystem::u8path(ecm), uint64_t{1} << 40, error);
  if (error) GTEST_SKIP() << "no sparse file of 1 TiB here: " << error.message();
  EXPECT_EQ(findTrackPairInDir(tree.path(), 2352 * 20, 2352 * 4), TrackPair{});
}

// Where no layout is complete, a damaged ECM file that could have been a
// track is the answer, not "could not locate": searched in a folder, or
// beside a dropped Track 1.
TEST_F(TrackDiscovery, DamagedEcmTrackIsReportedWhenNothingIsFound) {
  const std::string track1Path = track1("disc/Track 1.bin");
  const std::string ecm = paths::native::join(tree.path(), "disc/Track 2.bin.ecm");
  test_support::writeFile(ecm, std::string("ECM\0", 4));  // cut right after its signature
  const std::string ended = ecm + ": ECM file ends early";
  EXPECT_EQ(locateTrackPair({tree.file("disc")}).status().message(), ended);
  EXPECT_EQ(locateTrackPair({track1Path}).status().message(), ended);
  // A complete layout wins over the fault.
  const std::string track2Path = track2("disc/Track 2.bin");
  EXPECT_EQ(located({tree.file("disc")}), pairOf(track1Path, track2Path));
}

// Links are passed over in every layout: to a track, a merged dump, a CHD of
// the disc or a folder, and dangling ones, whatever their names.
TEST_F(TrackDiscovery, NeverFollowsLinks) {
  TempDir elsewhere;
  const std::string outside1 = makeSizedFile(elsewhere.path(), "Track 1.bin", kTrack1Size);
  const std::string outside2 = makeSizedFile(elsewhere.path(), "Track 2.bin", kTrack2Size);
  const std::string merged =
      makeSizedFile(elsewhere.path(), "merged.bin", kTrack1Size + kTrack2Size);
  const std::string chd = elsewhere.file("disc.chd");
  test_support::writeFile(
      chd, test_support::readFile(paths::native::join(
               paths::native::join(PATCHER_TEST_DATA_DIR, "chd"), "retail_layout.chd")));
  const struct {
    std::string target;
    std::string name;
    bool folder;
  } links[] = {
      {outside1, "link.bin", false},
      {outside2, "link2.bin", false},
      {merged, "merged.bin", false},
      {chd, "disc.chd", false},
      {elsewhere.file("gone.chd"), "dangling.chd", false},
      {elsewhere.path(), "folder.chd", true},
      {elsewhere.path(), "linked", true},
  };
  std::error_code error;
  for (const auto& link : links) {
    const auto target = std::filesystem::u8path(link.target);
    const auto name = std::filesystem::u8path(tree.file(link.name));
    if (link.folder) {
      std::filesystem::create_directory_symlink(target, name, error);
    } else {
      std::filesystem::create_symlink(target, name, error);
    }
    if (error) GTEST_SKIP() << "cannot make symbolic links here: " << error.message();
  }

  EXPECT_EQ(find(), TrackPair{});
  EXPECT_EQ(findTrackPairInDir(tree.file("linked"), kTrack1Size, kTrack2Size), TrackPair{});
  // A dropped link to a folder is refused with what to do instead.
  EXPECT_EQ(locateTrackPair({tree.file("linked")}).status().message(),
            tree.file("linked") + ": " + kLinkedFolder);
  // Dropped, a link is the user's own choice and is followed like any path.
  EXPECT_EQ(located({tree.file("disc.chd")}),
            (pairOf(tree.file("disc.chd"), tree.file("disc.chd"), TrackLayout::kChd)));
}

TEST_F(TrackDiscovery, DroppedFolderIsSearched) {
  const std::string folder = makeFolder(tree.path(), "my disc");
  const TrackPair expected =
      pairOf(track1("my disc/a/Track 1.bin"), track2("my disc/b/Track 2.bin"));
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
    EXPECT_EQ(located(c.positional), c.expected);
  }
}

TEST_F(TrackDiscovery, DroppedFileIsTrack1AndTrack2IsSearchedBesideIt) {
  track1("disc/Track 1.bin");  // the dropped file wins over this one
  const std::string dropped = makeSizedFile(tree.path(), "disc/sub/anything.img", 10);
  const std::string track2Path = track2("disc/sub/deeper/Track 2.bin");
  track2("disc/Track 2.bin");  // not in the dropped file's folder
  EXPECT_EQ(located({dropped}), (pairOf(dropped, track2Path)));

  // Dropping Track 2 itself names it twice; the patch's checks reject that later.
  EXPECT_EQ(located({track2Path}), (pairOf(track2Path, track2Path)));
}

TEST_F(TrackDiscovery, DroppedFileWithoutFolderPartSearchesTheCurrentFolder) {
  const std::string track2Path = track2("Track 2.bin");
  makeSizedFile(tree.path(), "x.img", 1);
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::u8path(tree.path()));
  const TrackPair found = located({"x.img"});
  std::filesystem::current_path(saved);
  EXPECT_EQ(found, (pairOf("x.img", "Track 2.bin")));
}

// --- Merged dumps and CHD images ----------------------------------------------

std::string chdData(const std::string& name) {
  return paths::native::join(paths::native::join(PATCHER_TEST_DATA_DIR, "chd"), name);
}

// The track list of tests/data/chd/reader_default.chd, a CHD of another disc.
const std::string kOtherDiscTracks = "MODE1_RAW 70 frames + AUDIO 29 frames";

class OtherLayouts : public TrackDiscovery {
 protected:
  // Places a file of the tree: "T1"/"T2" a split track, "M" a merged dump,
  // "C" the retail-layout CHD, "X" a CHD of another disc, "U" the retail
  // CHD made unreadable (its header names version 4).
  std::string place(char kind, const std::string& relative) {
    switch (kind) {
      case '1': return track1(relative);
      case '2': return track2(relative);
      case 'M': return makeSizedFile(tree.path(), relative, kTrack1Size + kTrack2Size);
      case 'C': return copyIn(chdData("retail_layout.chd"), relative);
      case 'X': return copyIn(chdData("reader_default.chd"), relative);
      case 'U': {
        std::string bytes = test_support::readFile(chdData("retail_layout.chd"));
        bytes[15] = 4;  // the big-endian header version
        return writeIn(bytes, relative);
      }
    }
    return {};
  }
  std::string copyIn(const std::string& from, const std::string& relative) {
    return writeIn(test_support::readFile(from), relative);
  }
  std::string writeIn(const std::string& bytes, const std::string& relative) {
    const std::string path = paths::native::join(tree.path(), relative);
    makeFolder(tree.path(), paths::posix::dir(relative));
    test_support::writeFile(path, bytes);
    return path;
  }
};

TEST_F(OtherLayouts, SplitBeatsMergedBeatsChdWhereverEachLies) {
  struct File {
    char kind;
    std::string relative;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    int track1;  // index of the file expected as Track 1, -1 for none
    int track2;
    TrackLayout layout;
  };
  const Case cases[] = {
      {"a merged dump alone", {{'M', "x/disc.bin"}}, 0, 0, TrackLayout::kMerged},
      {"a CHD alone", {{'C', "x/disc.chd"}}, 0, 0, TrackLayout::kChd},
      {"the split pair deep, merged and CHD first",
       {{'C', "0.chd"}, {'M', "1.bin"}, {'1', "z/z/Track 1.bin"}, {'2', "z/z/Track 2.bin"}},
       2,
       3,
       TrackLayout::kSplit},
      {"merged deep, CHD first", {{'C', "0.chd"}, {'M', "z/z/m.bin"}}, 1, 1, TrackLayout::kMerged},
      {"only Track 1 beside a merged dump",
       {{'1', "Track 1.bin"}, {'M', "z.bin"}},
       1,
       1,
       TrackLayout::kMerged},
      {"only Track 2 beside a CHD",
       {{'2', "Track 2.bin"}, {'C', "z.chd"}},
       1,
       1,
       TrackLayout::kChd},
      {"the first of two merged dumps",
       {{'M', "b/m.bin"}, {'M', "a/z/m.bin"}},
       1,
       1,
       TrackLayout::kMerged},
      {"a CHD of another disc is passed over",
       {{'X', "a.chd"}, {'C', "b.CHD"}},
       1,
       1,
       TrackLayout::kChd},
      {"an unreadable CHD, when nothing else is found, so the run names its fault",
       {{'X', "a.chd"}, {'U', "b.chd"}, {'1', "Track 1.bin"}},
       1,
       1,
       TrackLayout::kChd},
      {"an unreadable CHD yields to a CHD of the disc",
       {{'U', "a.chd"}, {'C', "b.chd"}},
       1,
       1,
       TrackLayout::kChd},
      {"an unreadable CHD yields to a merged dump",
       {{'U', "a.chd"}, {'M', "z/m.bin"}},
       1,
       1,
       TrackLayout::kMerged},
      {"other extensions are not looked at",
       {{'C', "disc.img"}, {'M', "disc.dat"}},
       -1,
       -1,
       TrackLayout::kSplit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(std::filesystem::u8path(tree.path()));
    makeFolder(tree.path(), "");
    std::vector<std::string> paths;
    for (const File& f : c.files) paths.push_back(place(f.kind, f.relative));
    const TrackPair expected =
        pairOf(c.track1 < 0 ? "" : paths[c.track1], c.track2 < 0 ? "" : paths[c.track2], c.layout);
    EXPECT_EQ(find(), expected);
  }
}

// The forms searched only when the three first layouts find nothing, in
// their own order. Sizes are the retail ones; 2448-byte sectors carry their
// subchannel.
TEST_F(OtherLayouts, OtherFormsOnlyWhenTheFirstThreeFindNothing) {
  constexpr int64_t kWithSubchannel = 2448;
  auto withSubchannel = [&](int64_t size, const std::string& relative) {
    return makeSizedFile(tree.path(), relative, size / 2352 * kWithSubchannel);
  };
  using F = TrackForm;
  struct Case {
    const char* what;
    std::vector<std::pair<char, std::string>> files;  // 'S' a whole disc with
    // subchannel, 's' and 't' Track 1 and Track 2 with subchannel, else as place()
    int track1;
    int track2;
    TrackLayout layout;
    TrackForm form1 = F::kPlain;
    TrackForm form2 = F::kPlain;
  };
  const Case cases[] = {
      {"an .img of the merged size", {{'M', "disc.img"}}, 0, 0, TrackLayout::kMerged},
      {"an .iso, .mdf or .raw likewise",
       {{'M', "a/disc.RAW"}, {'M', "b/disc.iso"}},
       0,
       0,
       TrackLayout::kMerged},
      {"a merged .bin beats an .img",
       {{'M', "a.img"}, {'M', "b/disc.bin"}},
       1,
       1,
       TrackLayout::kMerged},
      {"a CHD beats an .mdf", {{'M', "a.mdf"}, {'C', "b/disc.chd"}}, 1, 1, TrackLayout::kChd},
      {"an unreadable CHD is reported before an .img is taken",
       {{'M', "a.img"}, {'U', "b.chd"}},
       1,
       1,
       TrackLayout::kChd},
      {"a split pair beats tracks in other forms",
       {{'s', "a/Track 1.img"},
        {'t', "a/Track 2.img"},
        {'1', "b/Track 1.bin"},
        {'2', "b/Track 2.bin"}},
       2,
       3,
       TrackLayout::kSplit},
      {"tracks with subchannel beat a raw image",
       {{'M', "a.img"}, {'s', "z/Track 1.bin"}, {'t', "z/Track 2.bin"}},
       1,
       2,
       TrackLayout::kSplit,
       F::kSubchannel,
       F::kSubchannel},
      {"a plain Track 1 with a Track 2 with subchannel",
       {{'1', "Track 1.bin"}, {'t', "Track 2.img"}},
       0,
       1,
       TrackLayout::kSplit,
       F::kPlain,
       F::kSubchannel},
      {"a raw image beats a whole disc with subchannel",
       {{'S', "a.bin"}, {'M', "b.raw"}},
       1,
       1,
       TrackLayout::kMerged},
      {"a whole disc with subchannel", {{'S', "a.mdf"}}, 0, 0, TrackLayout::kSubchannel},
      {"subchannel sizes under other names are not looked at",
       {{'S', "a.iso"}, {'s', "b.dat"}},
       -1,
       -1,
       TrackLayout::kSplit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(std::filesystem::u8path(tree.path()));
    makeFolder(tree.path(), "");
    std::vector<std::string> paths;
    for (const auto& [kind, relative] : c.files) {
      makeFolder(tree.path(), paths::posix::dir(relative));
      switch (kind) {
        case 'S': paths.push_back(withSubchannel(kTrack1Size + kTrack2Size, relative)); break;
        case 's': paths.push_back(withSubchannel(kTrack1Size, relative)); break;
        case 't': paths.push_back(withSubchannel(kTrack2Size, relative)); break;
        default: paths.push_back(place(kind, relative));
      }
    }
    const TrackPair expected = pairOf(c.track1 < 0 ? "" : paths[c.track1],
                                      c.track2 < 0 ? "" : paths[c.track2], c.layout, c.form1,
                                      c.form2);
    EXPECT_EQ(find(), expected);
  }
}

// A dropped .ccd or .mds stands for its image, whatever that image's size.
TEST_F(OtherLayouts, DroppedDescriptorStandsForItsImage) {
  const std::string image = makeSizedFile(tree.path(), "disc/disc.img", 5);
  const std::string ccd = makeSizedFile(tree.path(), "disc/disc.ccd", 1);
  const std::string track2Path = track2("disc/Track 2.bin");
  EXPECT_EQ(located({ccd}), (pairOf(image, track2Path)));
  const std::string mdf = makeSizedFile(tree.path(), "disc/x.mdf", kTrack1Size + kTrack2Size);
  const std::string mds = makeSizedFile(tree.path(), "disc/x.mds", 1);
  EXPECT_EQ(located({mds}), (pairOf(mdf, mdf, TrackLayout::kMerged)));
}

TEST_F(OtherLayouts, DroppedMergedDumpOrChdHoldsBothTracks) {
  const std::string merged = place('M', "disc/merged.bin");
  const std::string chd = place('C', "disc/disc.chd");
  const std::string other = place('X', "disc/other.chd");
  const std::string unreadable = place('U', "disc/old.chd");
  const std::string track2Path = track2("disc/Track 2.bin");
  EXPECT_EQ(located({merged}), (pairOf(merged, merged, TrackLayout::kMerged)));
  EXPECT_EQ(located({chd}), (pairOf(chd, chd, TrackLayout::kChd)));
  // Taken as the disc, so that the run says why it cannot be read.
  EXPECT_EQ(located({unreadable}), (pairOf(unreadable, unreadable, TrackLayout::kChd)));
  // A readable CHD of another disc is read as a CHD all the same, and refused
  // with what it holds, not hashed as a raw Track 1.
  const Result<TrackPair> refused = locateTrackPair({other});
  EXPECT_EQ(refused.status().message(),
            other + ": this CHD holds " + kOtherDiscTracks +
                "; the retail disc is MODE1_RAW 204,813 frames + AUDIO 1,220 frames");
  // Any other file keeps the old rule: it is Track 1, Track 2 is searched beside it.
  const std::string image = makeSizedFile(tree.path(), "disc/disc.img", 10);
  EXPECT_EQ(located({image}), (pairOf(image, track2Path)));
}

}  // namespace
}  // namespace patcher
