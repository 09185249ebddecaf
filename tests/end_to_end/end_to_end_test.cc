// The whole program, run as a child process on a small synthetic disc and a
// patch that the fixture tool writes: output files byte for byte, standard
// output line for line, standard error and exit status exactly, and what is
// left on disk. The expected rebuilt Track 1 is made by the fixture's own
// reference sector builder, never by the program's writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "patcher/platform/paths.h"
#include "tests/support/child_process.h"
#include "tests/support/fragments.h"
#include "tests/support/stage_lines.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/patch_writer.h"
#include "tools/fixture/reference_sector.h"
#include "tools/fixture/sha256.h"
#include "tools/fixture/synthetic_disc.h"

namespace {

namespace fs = std::filesystem;
using patcher::test_support::ChildResult;
using patcher::test_support::readFile;
using patcher::test_support::runChild;
using patcher::test_support::TempDir;
using patcher::test_support::writeFile;

// The case BasePastEndOfTrack1 places its base from this value, starting at sector 47 with a count
// of 2, so it reaches one sector beyond the last.
constexpr int64_t kSectors = 48;
// This is 11883 bytes, deliberately no whole number of sectors, so a run that rounded Track 2 up
// or down to 2352 bytes would fail the size and digest checks.
constexpr int64_t kTrack2Bytes = 5 * 2352 + 123;
constexpr char kSep = patcher::paths::kSeparator;

using patcher::test_support::kStageLines;
using patcher::test_support::stagesUpTo;

// Going through char8_t makes the path constructor read the bytes as UTF-8. A plain std::string
// would be read in the platform's own narrow encoding, which on Windows need not be UTF-8.
fs::path fsPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The overload with an error code does not throw. A path whose status cannot be read therefore
// counts as not there.
bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fsPath(path), error);
}

// Lists one level only, folders as well as files, and gives a set so that comparisons do not
// depend on the order in which the system returns the entries.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
#ifdef _WIN32
  // The library's folder listing is limited to 260 characters; the system's,
  // given the extended form of the path, is not. Test folders are on a drive.
  const std::wstring pattern = (L"\\\\?\\" + fsPath(dir).wstring()) + L"\\*";
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  EXPECT_NE(find, INVALID_HANDLE_VALUE) << "cannot list " << dir;
  // The failed expectation above has already marked the test as failed, so the empty set cannot
  // pass for an empty folder. Returning here keeps the invalid handle away from FindNextFileW and
  // FindClose.
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled in the first entry, so the body must run once before the
  // next one is asked for.
  do {
    const std::u8string name = fs::path(entry.cFileName).u8string();
    // The system lists the folder itself and its parent as "." and "..", which directory_iterator
    // leaves out. Without this filter the expected sets would differ between platforms.
    if (name != u8"." && name != u8"..") names.insert(std::string(name.begin(), name.end()));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
#else
  // A missing folder makes this constructor throw, which gtest reports as a failure of the running
  // test.
  for (const auto& entry : fs::directory_iterator(fsPath(dir))) {
    const std::u8string name = entry.path().filename().u8string();
    names.insert(std::string(name.begin(), name.end()));
  }
#endif
  return names;
}

// Splits at line feeds and keeps empty pieces: "a\n\nb\n" gives "a", "", "b" and "". Empty text
// gives a single empty string, so the result is never empty.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The condition both finds the next line feed and stores its place in `end`. The step then moves
  // `start` past it, so the line feed belongs to no piece.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  out.push_back(text.substr(start));  // after the last line feed: "" for complete lines
  return out;
}

// Where two tracks first differ, by sector, for a readable failure.
std::string firstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "identical";
  // With both ends given, the comparison stops at the end of the shorter track. If one track is
  // the beginning of the other, the reported offset is the shorter size.
  const auto mismatch = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  // With 2352-byte sectors, byte 5000 is reported as LBA 2, offset 296, because 2 * 2352 = 4704.
  const size_t offset = static_cast<size_t>(mismatch.first - got.begin());
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at byte " + std::to_string(offset) + " (LBA " +
         std::to_string(offset / fixture::kRawSectorSize) + ", offset " +
         std::to_string(offset % fixture::kRawSectorSize) + " in the sector)";
}

// One run of the program on a synthetic disc: disc/Track 1.bin,
// disc/Track 2.bin and the patch in a fresh folder, the output folder beside
// them. The files are written where the *File members say; the program is
// given the *Arg members, which tests may make relative or point elsewhere.
struct Scenario {
  // `patch` is a copy of the disc's own description. A test can change what the patch file claims
  // while fixture::modifiedTrack1(disc) still gives the correct rebuilt track.
  explicit Scenario(bool grow)
      : disc(fixture::buildDisc(fixture::standardPlan(kSectors, kTrack2Bytes, grow))),
        patch(disc.patch),
        track1(fixture::originalTrack1(disc.plan)),
        track2(fixture::track2(disc.plan)),
        discFolder(temp.file("disc")),
        track1File(discFolder + kSep + "Track 1.bin"),
        track2File(discFolder + kSep + "Track 2.bin"),
        patchFileName(temp.file("halvern_brisklow_r5.imgpatch")),
        track1Arg(track1File),
        track2Arg(track2File),
        patchArg(patchFileName),
        outArg(temp.file("new disc")) {}

  // Writes the files (Track 2 only when `writeTrack2`) and runs the program.
  ChildResult run() {
    // Nothing of the disc or the patch is on disk before this call, so changes a test makes to the
    // contents, the paths or the patch writer after construction all take effect.
    fs::create_directories(fsPath(discFolder));
    // Track 2 may have been moved to a folder of its own. When it lies in the disc folder this
    // call finds the folder there and does nothing.
    fs::create_directories(fsPath(track2File).parent_path());
    writeFile(track1File, track1);
    if (writeTrack2) writeFile(track2File, track2);
    // The writer runs now and not in the constructor, so it sees the description as the test left
    // it.
    writeFile(patchFileName, patchFile(patch));
    return runChild(
        PATCHER_EXECUTABLE,
        {"-track1", track1Arg, "-track2", track2Arg, "-patch", patchArg, "-out", outArg}, "",
        workingDirectory);
  }

  // The output folder as an absolute path.
  std::string outPath() const {
    // With a working directory set, outArg must be relative, as it is simply appended: "rebuilt"
    // run from the disc folder becomes the disc folder's "rebuilt". Without one, outArg is already
    // absolute.
    return workingDirectory.empty() ? outArg : workingDirectory + kSep + outArg;
  }

  // Members are initialised in the order of declaration, and the folder and file names below are
  // made from this one, so it has to stay first. Being first, it is also destroyed last.
  TempDir temp;
  fixture::BuiltDisc disc;
  fixture::PatchDescription patch;  // what the patch file will say; tests may change it
  // Turns the description into the bytes of the patch file. A test replaces it to write a file
  // that no description could produce, such as one cut short.
  std::function<std::string(const fixture::PatchDescription&)> patchFile = fixture::writePatch;
  // The bytes that run() writes as input, and also what the tests compare the input files with
  // afterwards.
  std::string track1, track2;
  std::string discFolder, track1File, track2File, patchFileName;
  std::string track1Arg, track2Arg, patchArg, outArg;
  // Empty means that every *Arg path is absolute. Otherwise the child starts here and relative
  // arguments are resolved against it.
  std::string workingDirectory;
  // When false, only the file is left out; its path is still given to the program.
  bool writeTrack2 = true;
};

struct SuccessCase {
  // Becomes the last part of the gtest test name, so it must be unique and made of letters and
  // digits.
  const char* name;
  // Chooses whether the rebuilt Track 1 is larger than the one it is built from, or smaller.
  bool grow;
  bool relativePaths;        // run inside the fixture folder with relative paths
  bool deepFolders = false;  // disc and output folders longer than Windows' old 260-character limit
  bool trailingDots = false;  // input paths typed with dots and spaces that Windows drops
};

// Four levels of 80-character names below `root`: over 320 characters.
std::string deepFolder(const std::string& root, const std::string& leaf) {
  std::string path = root;
  for (char level = '1'; level <= '4'; ++level) {
    std::string name = std::string("level ") + level +
                       " of folders nested deeper than the old limit of paths ";
    // The text is 61 characters long and is filled up with 19 dashes. The dashes also keep the
    // name from ending in a space, which Windows would drop. With its separator each level adds 81
    // characters, 324 in all.
    name.resize(80, '-');
    path += kSep + name;
  }
  return path + kSep + leaf;
}

// Holds no state: each test builds its own Scenario, so cases share no files and can run in any
// order.
class EndToEndSuccess : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(EndToEndSuccess, RebuildsTheDiscExactly) {
  Scenario s(GetParam().grow);
  if (GetParam().deepFolders) {
    // The constructor has already built the file paths from the old folder, so the paths of both
    // tracks must be set again along with it.
    s.discFolder = deepFolder(s.temp.path(), "disc");
    s.track1File = s.track1Arg = s.discFolder + kSep + "Track 1.bin";
    s.track2File = s.track2Arg = s.discFolder + kSep + "Track 2.bin";
    // run() does not create the four levels above the output folder, so the program has to make
    // the missing parents itself.
    s.outArg = deepFolder(s.temp.file("out"), "new disc");
    // These guards keep the case meaningful: if the names were shortened, it would pass without
    // going near the limit.
    ASSERT_GT(s.discFolder.size(), 300u);
    ASSERT_GT(s.outArg.size(), 300u);
  }
  if (GetParam().trailingDots) {
    // Only the arguments change. The files are still written under their plain names, so the run
    // succeeds only if the typed spellings lead to them.
    s.track1Arg = s.discFolder + ".\\Track 1.bin";
    s.track2Arg = s.discFolder + " . \\Track 2.bin.";
    s.patchArg = s.patchFileName + " ";
  }
  if (GetParam().relativePaths) {
    s.workingDirectory = s.temp.path();
    s.track1Arg = std::string("disc") + kSep + "Track 1.bin";
    // The forward slash is meant: on Windows it differs from the separator in the Track 1 path, so
    // both kinds are tried in one run.
    s.track2Arg = "disc/Track 2.bin";
    s.patchArg = "halvern_brisklow_r5.imgpatch";
    s.outArg = "new disc";
  }
  // Taken after the paths are final. The program must print this absolute path even when it was
  // given a relative one.
  const std::string absoluteOut = s.outPath();
  const std::string expectedTrack1 = fixture::modifiedTrack1(s.disc);
  // Checks the fixture against itself before the run: a reference track of another length than the
  // patch declares would make the later comparisons meaningless.
  ASSERT_EQ(static_cast<int64_t>(expectedTrack1.size()), s.patch.targetTrack1Bytes);

  const ChildResult result = s.run();

  EXPECT_EQ(result.stderrBytes, "");
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<std::string> out = lines(result.stdoutBytes);
  // Five stage lines, an empty line, the success line, three lines on the files, and the empty
  // piece after the last line feed. This must be an ASSERT, because the checks below index up to
  // out[10].
  ASSERT_EQ(out.size(), 11u) << result.stdoutBytes;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], kStageLines[i]);
  EXPECT_EQ(out[5], "");
  // The time differs from run to run, so only its form is checked, for example "0.42s" with
  // exactly two decimals. The whole line must match, not just a part of it.
  EXPECT_TRUE(std::regex_match(
      out[6], std::regex(R"(SUCCESS! Built verified Saturn disc image in \d+\.\d\ds)")))
      << out[6];
  EXPECT_EQ(out[7], "  Output CUE : " + absoluteOut + kSep + "disc.cue");
  // Size and digest are computed from the reference track, so the program's report is checked
  // against the fixture and not against its own output file.
  EXPECT_EQ(out[8], "  Track1.bin : " + std::to_string(expectedTrack1.size()) +
                        " bytes (SHA-256: " + fixture::sha256Hex(expectedTrack1) + ")");
  EXPECT_EQ(out[9], "  Track2.bin : " + std::to_string(kTrack2Bytes) +
                        " bytes (SHA-256: " + fixture::sha256Hex(s.track2) + ")");
  EXPECT_EQ(out[10], "");

  ASSERT_TRUE(exists(absoluteOut));
  // The set must match exactly, so a temporary file left behind by the program fails the test too.
  EXPECT_EQ(namesIn(absoluteOut), (std::set<std::string>{"Track1.bin", "Track2.bin", "disc.cue"}));
  const std::string track1 = readFile(absoluteOut + kSep + "Track1.bin");
  // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both binary tracks in full on
  // failure.
  EXPECT_TRUE(track1 == expectedTrack1) << firstDifference(track1, expectedTrack1);
  EXPECT_TRUE(readFile(absoluteOut + kSep + "Track2.bin") == s.track2);
  EXPECT_EQ(readFile(absoluteOut + kSep + "disc.cue"), fixture::kStandardCueText);
  // The originals are read, never written.
  EXPECT_TRUE(readFile(s.track1File) == s.track1);
  EXPECT_EQ(namesIn(s.discFolder), (std::set<std::string>{"Track 1.bin", "Track 2.bin"}));
}

// Flags left out of a row take the defaults from the struct, so the first two rows run with
// ordinary folders and plainly typed paths.
const SuccessCase kSuccessCases[] = {
    {"LargerTargetAbsolutePaths", true, false},
    {"SmallerTargetRelativePaths", false, true},
    {"FoldersDeeperThan300Characters", true, false, true},
#ifdef _WIN32
    {"InputPathsTypedWithTrailingDotsAndSpaces", true, false, false, true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Targets, EndToEndSuccess, ::testing::ValuesIn(kSuccessCases),
                         [](const ::testing::TestParamInfo<SuccessCase>& info) {
                           return std::string(info.param.name);
                         });

// What a failed run must leave behind.
enum class Left {
  // Checked at the path outPath() gives, so a folder that was created and then left empty also
  // fails the test.
  Nothing,        // no output folder at all
  WhatWasThere,   // the folder or file that was in the way, untouched
  AllThreeFiles,  // the finished output, only the final check failed
};

struct ErrorCase {
  const char* name;
  // Runs on a fresh Scenario before anything is written, so it may change fields freely or put
  // something in the way of the output folder.
  std::function<void(Scenario&)> arrange;
  // The error text after "ERROR: "; `expect` may use the scenario's values.
  std::function<std::string(const Scenario&)> expect;
  // Standard output must end exactly there: 0 means refused before the first stage line, 5 means
  // that every stage was announced.
  int stages;  // stage lines printed before the failure
  Left left;
  bool exactText = true;  // false: `expect` gives fragments, separated by '|', that must all appear
};

// The mismatch lines, then `finding`, what the track's own bytes tell, when there is one.
std::string mismatchText(int track, int64_t expectedBytes, const std::string& expectedDigest,
                         const std::string& got, const std::string& finding = "") {
  // `got` is the track as the program read it; its size and digest are worked out here. The
  // expected digest is shown as the patch spells it, which the upper-case case depends on.
  return "Track " + std::to_string(track) +
         " mismatch!\n  Expected: " + std::to_string(expectedBytes) + " bytes, SHA-256 " +
         expectedDigest + "\n  Got     : " + std::to_string(got.size()) + " bytes, SHA-256 " +
         fixture::sha256Hex(got) +
         (track == 1 ? "\nPlease provide the retail Japanese Saturn Track 1.bin." : "") +
         (finding.empty() ? "" : "\n" + finding);
}

const std::string kOneSectorMisreadAtLba2 =
    "1 sector does not match its own error-correction codes (at LBA 2): the drive misread it; "
    "clean the disc and dump it again, or use another drive";

// Takes a copy, so the caller's digest stays as it is. The cast to unsigned char is needed because
// std::toupper is undefined for negative values; digits pass through unchanged.
std::string upperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The patch file cut in the middle of stream 3.
std::string cutInsideStream3(const fixture::PatchDescription& patch) {
  // Compressed once and used for both the metadata and the file, so the metadata describes exactly
  // the streams that are then cut.
  const fixture::StoredStreams stored = fixture::compressStreams(patch);
  const std::string metadata = fixture::metadataJson(patch, stored);
  const std::string whole = fixture::assemblePatch(metadata, stored);
  // Stream 3 starts after 16 bytes of header, the metadata and streams 0 to 2.
  const size_t stream3 = 16 + metadata.size() + stored[0].size() + stored[1].size() +
                         stored[2].size();
  // Half of stream 3 is kept. The header, the metadata and the earlier streams are whole, so the
  // failure shows only once this stream is read.
  return whole.substr(0, stream3 + stored[3].size() / 2);
}

// This table must stand above INSTANTIATE_TEST_SUITE_P, which reads it while the program's static
// objects are being initialised in order of definition.
const ErrorCase kErrorCases[] = {
    {"OutputFolderExists", [](Scenario& s) { fs::create_directories(fsPath(s.outPath())); },
     [](const Scenario& s) {
       return "output directory already exists (refusing overwrite): " + s.outPath();
     },
     0, Left::WhatWasThere},
    {"OutputFileExists", [](Scenario& s) { writeFile(s.outPath(), "not a folder"); },
     [](const Scenario& s) {
       // A plain file in the way gets the same wording as a folder, and its contents are checked
       // afterwards.
       return "output directory already exists (refusing overwrite): " + s.outPath();
     },
     0, Left::WhatWasThere},
    {"OutputBelowTrack1Folder",
     [](Scenario& s) { s.outArg = s.discFolder + kSep + "sub" + kSep + "new disc"; },
     [](const Scenario&) { return "output directory must be outside the original disc directory"; },
     0, Left::Nothing},
    {"OutputIsTrack2Folder",
     [](Scenario& s) {
       // Track 2 is moved away from Track 1, so the output folder lies outside Track 1's folder.
       // Only a check of both track folders refuses this.
       s.track2File = s.track2Arg = s.temp.file("audio") + kSep + "Track 2.bin";
       s.outArg = s.temp.file("audio") + kSep + "new disc";
     },
     [](const Scenario&) { return "output directory must be outside the original disc directory"; },
     0, Left::Nothing},
    {"BareTrackNamesInWorkingFolder",
     [](Scenario& s) {
       // The track names carry no folder part, so the program has to take the working directory as
       // the disc folder to see that "rebuilt" lies inside it.
       s.workingDirectory = s.discFolder;
       s.track1Arg = "Track 1.bin";
       s.track2Arg = "Track 2.bin";
       s.outArg = "rebuilt";
     },
     [](const Scenario&) { return "output directory must be outside the original disc directory"; },
     0, Left::Nothing},
#ifdef _WIN32
    // Every spelling of the disc folder that Windows resolves to it.
    {"OutputBelowDiscFolderWithTrailingDot",
     [](Scenario& s) { s.outArg = s.discFolder + ".\\new disc"; },
     [](const Scenario&) { return "output directory must be outside the original disc directory"; },
     0, Left::Nothing},
    {"OutputBelowDiscFolderWithTrailingSpace",
     [](Scenario& s) { s.outArg = s.discFolder + " \\new disc"; },
     [](const Scenario&) { return "output directory must be outside the original disc directory"; },
     0, Left::Nothing},
    {"OutputBelowExtendedSpellingOfDiscFolder",
     [](Scenario& s) { s.outArg = "\\\\?\\" + s.discFolder + "\\new disc"; },
     [](const Scenario&) { return "output directory must be outside the original disc directory"; },
     0, Left::Nothing},
    {"OutputBelowDeviceSpellingOfDiscFolder",
     [](Scenario& s) { s.outArg = "\\\\.\\" + s.discFolder + "\\new disc"; },
     [](const Scenario&) { return "output directory must be outside the original disc directory"; },
     0, Left::Nothing},
    // Names that Windows shortens are refused before anything is written.
    {"OutputNameEndsInDot", [](Scenario& s) { s.outArg = s.temp.file("out."); },
     [](const Scenario& s) {
       return "output directory name \"out.\" ends in a dot or a space, which Windows does not keep: " +
              s.outArg;
     },
     0, Left::Nothing},
    {"OutputNameEndsInSpace", [](Scenario& s) { s.outArg = s.temp.file("out2 "); },
     [](const Scenario& s) {
       return "output directory name \"out2 \" ends in a dot or a space, which Windows does not keep: " +
              s.outArg;
     },
     0, Left::Nothing},
#endif
    {"WrongTrack1AndTrack2NeverRead",
     [](Scenario& s) {
       // Byte 5000 lies in sector 2 at offset 296. One flipped bit keeps the size right, so only
       // the digest and the sector's own codes give it away.
       s.track1[5000] ^= 1;
       s.writeTrack2 = false;  // a missing Track 2 would fail differently if it were read
     },
     [](const Scenario& s) {
       return mismatchText(1, s.patch.origTrack1Bytes, s.patch.origTrack1Sha256, s.track1,
                           kOneSectorMisreadAtLba2);
     },
     1, Left::Nothing},
    {"Track1FirstSectorsLeftOut", [](Scenario& s) { s.track1.erase(0, 2 * 2352); },
     [](const Scenario& s) {
       // Exactly two sectors, 4704 bytes, are removed from the front, so the track still starts on
       // a sector boundary and its first sector carries the address of LBA 2.
       return mismatchText(
           1, s.patch.origTrack1Bytes, s.patch.origTrack1Sha256, s.track1,
           "Track 1 starts 2 sectors late (its first sector is LBA 2): the track was cut at the "
           "wrong place, with its first sectors left out; dump the disc again, each track in its "
           "own file as in verified dump sets");
     },
     1, Left::Nothing},
    {"Track1IsThePatchedDisc", [](Scenario& s) { s.track1 = fixture::modifiedTrack1(s.disc); },
     [](const Scenario& s) {
       // The finding needs both the size and the digest of the target, and the reference track has
       // both.
       return mismatchText(
           1, s.patch.origTrack1Bytes, s.patch.origTrack1Sha256, s.track1,
           "This is already the patched disc (Track 1 has the size and SHA-256 the patch builds): "
           "play it as it is, or give the retail Japanese disc to build it again");
     },
     1, Left::Nothing},
    {"Track2Silent", [](Scenario& s) { s.track2.assign(s.track2.size(), '\0'); },
     [](const Scenario& s) {
       // The length is kept and only the contents are blank, so the finding has to come from the
       // bytes and not from the size.
       return mismatchText(
           2, s.patch.origTrack2Bytes, s.patch.origTrack2Sha256, s.track2,
           "Track 2 holds the same byte (0x00) throughout: the audio was not read; dump the disc "
           "again with a drive and program that read audio tracks");
     },
     1, Left::Nothing},
    {"WrongTrack2", [](Scenario& s) { s.track2 += '\0'; },
     [](const Scenario& s) {
       // One extra byte makes 11884 bytes instead of 11883. No finding is expected here, so the
       // text ends with the digest line.
       return mismatchText(2, s.patch.origTrack2Bytes, s.patch.origTrack2Sha256, s.track2);
     },
     1, Left::Nothing},
    {"UpperCaseDigestInPatch",
     [](Scenario& s) { s.patch.origTrack1Sha256 = upperCase(s.patch.origTrack1Sha256); },
     [](const Scenario& s) {
       // The track itself is intact; only the spelling of the digest differs. Digests are thus
       // compared as exact text, and the finding truthfully calls the dump a good one.
       return mismatchText(
           1, s.patch.origTrack1Bytes, s.patch.origTrack1Sha256, s.track1,
           "Every sector of Track 1 matches its own address and error-correction codes: it is a "
           "good dump, but of another disc, region or revision, or it was changed (converted or "
           "patched); use a dump of the retail Japanese disc as it came");
     },
     1, Left::Nothing},
    {"PatchCutInsideStream3", [](Scenario& s) { s.patchFile = cutInsideStream3; },
     [](const Scenario&) { return "cannot read stream 3: unexpected EOF"; }, 2, Left::Nothing},
    {"BasePastEndOfTrack1",
     [](Scenario& s) {
       // Sector 47 is the last one, so the second of the two sectors asked for does not exist and
       // the read must end in EOF.
       s.patch.bases[1].second = {kSectors - 1, 2};
     },  // "prg"
     [](const Scenario&) { return "EOF"; }, 3, Left::Nothing},
    {"StreamShorterThanItsList", [](Scenario& s) { s.patch.changedLbas.push_back(2); },
     [](const Scenario&) { return "invalid patch: |changed_lbas|stream 0"; }, 3, Left::Nothing,
     false},
    {"DeltaRunLongerThanItsBase",
     [](Scenario& s) { s.patch.bases[1].second.count -= 1; },  // "prg", as long as prg_files run 1
     [](const Scenario&) { return "invalid patch: |prg_files|prg base"; }, 3, Left::Nothing, false},
    {"FinalDigestMismatch",
     [](Scenario& s) { s.patch.targetTrack1Sha256 = s.patch.origTrack1Sha256; },
     [](const Scenario& s) {
       // The patch claims the digest of the input track as its target, so a correctly built track
       // fails the last comparison and the finished files stay.
       return "final SHA-256 mismatch!\n  Expected: " + s.patch.origTrack1Sha256 +
              "\n  Got     : " + fixture::sha256Hex(fixture::modifiedTrack1(s.disc));
     },
     5, Left::AllThreeFiles},
};

class EndToEndError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(EndToEndError, ExitsWith1AndOneErrorLineAndLeavesOnlyTheExpectedFiles) {
  const ErrorCase& c = GetParam();
  Scenario s(/*grow=*/true);
  // Must come before outPath(), because a case may change outArg or the working directory.
  c.arrange(s);
  const std::string outputPath = s.outPath();
  // Recorded before the run, so that a folder made by the program cannot be mistaken for one that
  // the case put there.
  const bool outputWasThere = exists(outputPath);

  const ChildResult result = s.run();

  EXPECT_EQ(result.exitCode, 1);
  // Compares the whole of standard output, so a stage line too many or a success message after the
  // failure is caught as well.
  EXPECT_EQ(result.stdoutBytes, stagesUpTo(c.stages));
  const std::string expected = c.expect(s);
  if (c.exactText) {
    EXPECT_EQ(result.stderrBytes, "\nERROR: " + expected + "\n");
  } else {
    // A search from the end limited to position 0 can match only at the very start, so this tests
    // for a prefix.
    EXPECT_EQ(result.stderrBytes.rfind("\nERROR: ", 0), 0u) << result.stderrBytes;
    EXPECT_EQ(result.stderrBytes.back(), '\n');
    // One line feed stands before "ERROR: " and one ends the text, so the message itself takes a
    // single line.
    EXPECT_EQ(std::count(result.stderrBytes.begin(), result.stderrBytes.end(), '\n'), 2);
    EXPECT_TRUE(patcher::test_support::containsEveryFragment(result.stderrBytes, expected));
  }

  switch (c.left) {
    case Left::Nothing: EXPECT_FALSE(exists(outputPath)) << outputPath; break;
    case Left::WhatWasThere:
      // Without this, a case whose preparation put nothing in the way would blame the program for
      // a missing folder.
      ASSERT_TRUE(outputWasThere);
      // The two cases leave different things: an empty folder, which must still be empty, or a
      // file, which must keep its text.
      if (fs::is_directory(fsPath(outputPath))) {
        EXPECT_TRUE(namesIn(outputPath).empty());
      } else {
        EXPECT_EQ(readFile(outputPath), "not a folder");
      }
      break;
    case Left::AllThreeFiles: {
      // The failed final check must not remove or rename anything, so the same three files are
      // expected as after a success.
      EXPECT_EQ(namesIn(outputPath),
                (std::set<std::string>{"Track1.bin", "Track2.bin", "disc.cue"}));
      const std::string track1 = readFile(outputPath + kSep + "Track1.bin");
      const std::string want = fixture::modifiedTrack1(s.disc);
      EXPECT_TRUE(track1 == want) << firstDifference(track1, want);
      EXPECT_EQ(readFile(outputPath + kSep + "disc.cue"), s.patch.cueText);
      break;
    }
  }
  // Nothing is ever written beside the originals.
  EXPECT_TRUE(readFile(s.track1File) == s.track1);
  std::set<std::string> discFiles{"Track 1.bin"};
  // Track 2 is expected here only if it was written and was not moved to another folder, as
  // OutputIsTrack2Folder does.
  if (s.writeTrack2 && fsPath(s.track2File).parent_path() == fsPath(s.discFolder)) {
    discFiles.insert("Track 2.bin");
  }
  // Also catches an output folder created inside the disc folder under any name.
  EXPECT_EQ(namesIn(s.discFolder), discFiles);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndError, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
