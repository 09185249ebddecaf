// The patched disc written as a CHD: from every dump layout the CHD holds the
// cue/bin output's two tracks (read back by the program's own reader and,
// on Linux, by Debian's chdman); faults while it is written leave no
// disc.chd; the program picks the format from -format or from the dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "patcher/chd/chd_file.h"
#include "patcher/frontend/frontend.h"
#include "patcher/frontend/track_discovery.h"
#include "patcher/patch/pipeline.h"
#include "patcher/platform/paths.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/chd_images.h"
#include "tools/fixture/patch_writer.h"

namespace patcher {
namespace {

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace native = paths::native;
namespace fs = std::filesystem;

// The CHD test disc, its patch's cue sheet giving Track 2 the dump's pregap
// of 2 frames (the standard cue sheet's 2 seconds are longer than the track).
fixture::DiscPlan planWithShortPregap() {
  fixture::DiscPlan plan = fixture::chdDiscPlan();
  // Minutes, seconds and frames at 75 frames a second: 00:02:00 is 150 frames, 00:00:02 is 2. The
  // 17 is the length of the text searched for. If the plan's cue sheet no longer holds that text,
  // find gives npos and replace throws, so the plan can't quietly keep the long pregap.
  plan.cueText.replace(plan.cueText.find("INDEX 01 00:02:00"), 17, "INDEX 01 00:00:02");
  return plan;
}

// The two members come from separate fixture calls but must describe the same disc: the tests
// patch a dump of `image` with the patch from `built`, and expect Track 1 from `built` beside
// Track 2 from `image`.
struct Disc {
  fixture::BuiltDisc built = fixture::buildDisc(planWithShortPregap());
  fixture::TwoTrackImage image = fixture::chdDiscImage();
  int64_t track1Size() const { return static_cast<int64_t>(image.track1.size()); }
  int64_t track2Size() const { return static_cast<int64_t>(image.track2.size()); }
};

// Built on the first call and then shared by all the tests, so it is const. The lambdas in
// kLayouts call it when they run, not when the table is set up.
const Disc& disc() {
  static const Disc d;
  return d;
}

// Read from the test data folder, not built from `image`. Its tracks must still match
// disc().image, because the tests expect the same output from this layout as from the others.
std::string chdmanDisc() {
  return readFile(native::join(native::join(PATCHER_TEST_DATA_DIR, "chd"), "disc.chd"));
}

// Direct entries only, as a set, so the order of the directory listing doesn't matter. The
// iterator throws if `dir` does not exist, so a comparison with the empty set also shows that the
// folder is there.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::u8path(dir))) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Reads each track whole, from its offset 0, in the order the CHD lists them. The first open or
// read error is returned instead of the tracks read so far.
Result<std::vector<std::string>> chdTracks(const std::string& path) {
  Result<std::unique_ptr<chd::ChdFile>> chd = chd::ChdFile::open(path);
  if (!chd.ok()) return chd.status();
  std::vector<std::string> tracks;
  for (const chd::CdTrack& track : (*chd)->tracks()) {
    // Given its full size beforehand, since the read fills a span and cannot grow the string.
    std::string bytes(static_cast<size_t>(track.byteCount()), '\0');
    if (Status s =
            (*chd)->readTrack(track, 0, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
        !s.ok()) {
      return s;
    }
    tracks.push_back(std::move(bytes));
  }
  return tracks;
}

// `folder` names both the subfolder and the test trace. `lay` gets the full path of that folder,
// which layOut has created by then.
struct LayoutCase {
  const char* folder;
  std::function<void(const std::string& folder)> lay;
};

// Tests pick entries by position, [0] for the split files and [2] for the CHD, so a new layout
// belongs at the end.
const LayoutCase kLayouts[] = {
    {"split",
     [](const std::string& folder) {
       writeFile(native::join(folder, "Track 1.bin"), disc().image.track1);
       writeFile(native::join(folder, "Track 2.bin"), disc().image.track2);
     }},
    {"merged",
     [](const std::string& folder) {
       // The two tracks lie back to back in one file, with the cue sheet for that image beside it.
       writeFile(native::join(folder, "disc.bin"), disc().image.track1 + disc().image.track2);
       writeFile(native::join(folder, "disc.cue"), disc().image.cue);
     }},
    {"chd",
     [](const std::string& folder) { writeFile(native::join(folder, "disc.chd"), chdmanDisc()); }},
};

// A dump laid out in `dir`/`layout.folder`, the patch beside it.
struct LaidOutRun {
  fileops::TrackLocation track1, track2;
  std::string patchPath;
};

// The patch goes into `dir` itself, under one fixed name, whatever the layout. A second call with
// the same `dir` therefore writes the short-pregap patch there again, and a test that wants
// another patch has to write it after this call.
LaidOutRun layOut(const TempDir& dir, const LayoutCase& layout) {
  const std::string folder = dir.file(layout.folder);
  fs::create_directories(fs::u8path(folder));
  layout.lay(folder);
  // The tracks are found by searching the folder with the test disc's own track sizes, so the
  // locations have the kind that the layout leads to: whole files, ranges of a file or CHD tracks.
  const TrackPair found = findTrackPairInDir(folder, disc().track1Size(), disc().track2Size());
  const auto& [track1, track2] = found;
  const std::string patchPath = dir.file("halvern_brisklow_r5.imgpatch");
  writeFile(patchPath, fixture::writePatch(disc().built.patch));
  return {track1, track2, patchPath};
}

TEST(ChdOutput, EveryLayoutGivesTheCueOutputsTracks) {
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.folder);
    TempDir dir;
    const LaidOutRun run = layOut(dir, layout);
    const std::string out = dir.file("out");
    Status s =
        patch::runPatch(run.patchPath, run.track1, run.track2, out, patch::OutputFormat::kChd);
    ASSERT_TRUE(s.ok()) << s.message();
    // The exact set: neither a leftover partial file nor a cue/bin output may lie beside the CHD.
    EXPECT_EQ(namesIn(out), std::set<std::string>{"disc.chd"});
    const std::string chd = native::join(out, "disc.chd");
    Result<std::vector<std::string>> tracks = chdTracks(chd);
    ASSERT_TRUE(tracks.ok()) << tracks.status().message();
    ASSERT_EQ(tracks->size(), 2u);
    // Only Track 1 is changed by the patch; Track 2 must come out as it was in the dump.
    EXPECT_TRUE((*tracks)[0] == fixture::modifiedTrack1(disc().built));
    EXPECT_TRUE((*tracks)[1] == disc().image.track2);
    Result<std::vector<chd::CdTrack>> list = chd::readCdTrackList(chd);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ((*list)[1].pregap, 2);
#ifdef PATCHER_CHDMAN
    // Built only where PATCHER_CHDMAN is defined. It is a second opinion: the checks above use the
    // program's own reader, which could share a misreading with its writer.
    test_support::ChildResult verify =
        test_support::runChild(PATCHER_CHDMAN, {"verify", "-i", chd});
    EXPECT_EQ(verify.exitCode, 0) << verify.stdoutBytes << verify.stderrBytes;
    const std::string bin = dir.file("back.bin");
    test_support::ChildResult extract = test_support::runChild(
        PATCHER_CHDMAN, {"extractcd", "-i", chd, "-o", dir.file("back.cue"), "-ob", bin});
    ASSERT_EQ(extract.exitCode, 0) << extract.stderrBytes;
    // The extraction puts both tracks into the one file given with -ob, so it is compared with the
    // two joined.
    EXPECT_TRUE(readFile(bin) == fixture::modifiedTrack1(disc().built) + disc().image.track2);
#endif
  }
}

TEST(ChdOutput, FaultsWhileItIsWrittenLeaveNoChd) {
  struct FaultCase {
    const char* name;
    platform::FileOperation operation;
    // Counted from 1 among the operations of that kind on the partial file: with 3, two writes go
    // through before the failure.
    int nth;
    bool persistent;
    // The word that the error message starts with. It can differ from the operation that fails: a
    // failed CreateNew is reported as "open", a Sync as "write" and a Read as "readat".
    std::string op;
    std::set<std::string> left;  // what the output folder holds afterwards
  };
  // A partial file that was created is taken away again: the folder is
  // left empty, never with a half-written or unchecked CHD.
  const FaultCase cases[] = {
      {"the disk fills up", platform::FileOperation::Write, 3, true, "write", {}},
      {"the first write fails", platform::FileOperation::Write, 1, false, "write", {}},
      {"the close fails", platform::FileOperation::Close, 1, false, "close", {}},
      {"the partial file cannot be created",
       platform::FileOperation::CreateNew,
       1,
       false,
       "open",
       {}},
      // The check reads back what is on the disk, not only in the cache.
      {"the flush before the check fails", platform::FileOperation::Sync, 1, false, "write", {}},
      {"the read-back fails", platform::FileOperation::Read, 1, false, "readat", {}},
      {"the final name cannot be given", platform::FileOperation::Rename, 1, false, "rename", {}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const LaidOutRun run = layOut(dir, kLayouts[0]);
    const std::string out = dir.file("out");
    // The faults are tied to this path, so reading the dump and the patch is left alone and only
    // the writing of the CHD fails.
    const std::string partial = native::join(out, "disc.chd.partial");
    platform::FaultInjectingFileSystem fault(
        {c.operation, partial, c.nth, c.persistent, "No space left on device"});
    Status s = patch::runPatch(run.patchPath, run.track1, run.track2, out,
                               patch::OutputFormat::kChd, fault);
    // The injected text is the same in each case, so the leading word is what tells the cases
    // apart, as in "rename <out>/disc.chd.partial: No space left on device".
    EXPECT_EQ(s.message(), c.op + " " + partial + ": No space left on device");
    EXPECT_EQ(namesIn(out).count("disc.chd"), 0u);
    EXPECT_EQ(namesIn(out), c.left);
  }
}

TEST(ChdOutput, ExistingOutputFolderIsRefusedAsItIs) {
  TempDir dir;
  const LaidOutRun run = layOut(dir, kLayouts[2]);
  const std::string out = dir.file("out");
  // Even an empty folder is enough for the refusal, and it must still be empty afterwards.
  fs::create_directories(fs::u8path(out));
  Status s = patch::runPatch(run.patchPath, run.track1, run.track2, out, patch::OutputFormat::kChd);
  EXPECT_EQ(s.message(), "output directory already exists (refusing overwrite): " + out);
  EXPECT_TRUE(namesIn(out).empty());
}

TEST(ChdOutput, ThePregapIsTheChdDumpsOwnOverThePatchsCueSheet) {
  TempDir dir;
  const LaidOutRun run = layOut(dir, kLayouts[2]);
  fixture::BuiltDisc standard =
      fixture::buildDisc(fixture::chdDiscPlan());  // cue sheet: 150 frames
  // Replaces the patch that layOut wrote. The cue sheet now says 150 frames while the CHD dump
  // says 2, so the pregap read back shows which of them was used.
  writeFile(run.patchPath, fixture::writePatch(standard.patch));
  const std::string out = dir.file("out");
  Status s = patch::runPatch(run.patchPath, run.track1, run.track2, out, patch::OutputFormat::kChd);
  ASSERT_TRUE(s.ok()) << s.message();
  Result<std::vector<chd::CdTrack>> list = chd::readCdTrackList(native::join(out, "disc.chd"));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[1].pregap, 2);

  // From split files only the cue sheet tells, and 150 frames do not fit.
  const LaidOutRun split = layOut(dir, kLayouts[0]);
  // Needed again: the second layOut has just put the short-pregap patch back at this same path.
  writeFile(split.patchPath, fixture::writePatch(standard.patch));
  // A new folder, because "out" exists from the first run and would be refused for that reason
  // before the pregap mattered.
  s = patch::runPatch(split.patchPath, split.track1, split.track2, dir.file("out2"),
                      patch::OutputFormat::kChd);
  EXPECT_EQ(s.message(),
            "the patched disc cannot be written as a CHD: Track 2's pregap of 150 "
            "frames is longer than the track");
  // The refusal comes before the output folder is made, unlike the write faults above, which leave
  // an empty one.
  EXPECT_FALSE(fs::exists(fs::u8path(dir.file("out2"))));
}

TEST(ChdOutput, FormatFromTheOptionElseFromTheDump) {
  using patch::OutputFormat;
  struct FormatCase {
    // Empty stands for no -format given; only then does the kind of dump decide.
    const char* option;
    fileops::TrackLocation::Kind dump;  // how the dump holds Track 1
    OutputFormat format;
  };
  using Kind = fileops::TrackLocation::Kind;
  const FormatCase cases[] = {
      {"", Kind::kChdTrack, OutputFormat::kChd},  // a CHD dump gives a CHD
      {"", Kind::kWholeFile, OutputFormat::kCueBin},
      {"", Kind::kFileRange, OutputFormat::kCueBin},
      {"cue", Kind::kChdTrack, OutputFormat::kCueBin},  // unless cue/bin is asked for
      {"chd", Kind::kWholeFile, OutputFormat::kChd},
      {"chd", Kind::kFileRange, OutputFormat::kChd},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(outputFormat(c.option, c.dump), c.format)
        << c.option << " " << static_cast<int>(c.dump);
  }
}

// The program itself, with the track options: -format as given.
TEST(ChdOutput, TheProgramWritesTheFormatAsked) {
  struct ProgramCase {
    std::vector<std::string> format;
    std::set<std::string> written;
  };
  const std::set<std::string> cueBin{"Track1.bin", "Track2.bin", "disc.cue"};
  const ProgramCase cases[] = {
      {{}, cueBin},
      {{"-format", "cue"}, cueBin},
      {{"-format=chd"}, {"disc.chd"}},
      {{"--format", "chd"}, {"disc.chd"}},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.format.empty() ? "no -format" : c.format.back());
    TempDir dir;
    // Called for the files it writes; the locations it returns are not used, since the program is
    // given the paths as options below.
    layOut(dir, kLayouts[0]);
    const std::string out = dir.file("out");
    std::vector<std::string> arguments{"-patch",  dir.file("halvern_brisklow_r5.imgpatch"),
                                       "-out",    out,
                                       "-track1", native::join(dir.file("split"), "Track 1.bin"),
                                       "-track2", native::join(dir.file("split"), "Track 2.bin")};
    // With nothing to append, the program chooses for itself, and split files give cue/bin. The
    // other cases cover the value as a separate argument, after "=", and with two dashes.
    arguments.insert(arguments.end(), c.format.begin(), c.format.end());
    test_support::ChildResult result = test_support::runChild(PATCHER_EXECUTABLE, arguments);
    EXPECT_EQ(result.exitCode, 0) << result.stdoutBytes << result.stderrBytes;
    EXPECT_EQ(namesIn(out), c.written);
  }
}

TEST(ChdOutput, AnUnknownFormatIsAnOptionError) {
  TempDir dir;
  test_support::ChildResult result =
      test_support::runChild(PATCHER_EXECUTABLE, {"-format", "iso", dir.path()});
  EXPECT_EQ(result.exitCode, 2);
  // Just the first line is compared exactly; the usage text after it is only looked for. Without a
  // newline, find gives npos and substr keeps the whole text.
  EXPECT_EQ(result.stderrBytes.substr(0, result.stderrBytes.find('\n')),
            "invalid value \"iso\" for flag -format: must be cue or chd");
  EXPECT_NE(result.stderrBytes.find("Usage of "), std::string::npos);
  EXPECT_EQ(result.stdoutBytes, "");
}

}  // namespace
}  // namespace patcher
