// The whole program, run as a child process: exact console bytes and exit
// statuses for the options, the interactive dialogue and the default patch.
#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#endif

#include "patcher/frontend/frontend.h"
#include "patcher/frontend/options.h"
#include "patcher/platform/paths.h"
#include "patcher/frontend/track_discovery.h"
#include "tests/frontend/track_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/ecm_writer.h"

namespace patcher {
namespace {

using test_support::ChildResult;
using test_support::makeFolder;
using test_support::makeSizedFile;
using test_support::runChild;
using test_support::smallestPatch;
using test_support::TempDir;

const std::string program = PATCHER_EXECUTABLE;

const std::string banner =
    "===============================================================\n"
    " Tessmark - Saturn Halvern (Brisklow r5)\n"
    " SS《Halvern》Brisklow 镜像生成器\n"
    "===============================================================\n"
    "Drag & drop the folder containing your retail Japanese disc\n"
    "(Track 1.bin + Track 2.bin), then press Enter:\n"
    "请将原版日版 Saturn《Halvern》镜像所在文件夹拖入此窗口后回车：\n"
    "> ";
const std::string pressEnter = "\nPress Enter to exit...\n";
const std::string notFound =
    "\nERROR: could not locate retail Japanese Track 1.bin (481,720,176 bytes) and "
    "Track 2.bin (2,869,440 bytes)\n";

std::string shown(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += " [" + argument + "]";
  return text;
}

// The run got as far as opening the patch, which names the path it was given.
void expectPatchOpenError(const std::string& stderrBytes, const std::string& patchPath) {
  EXPECT_TRUE(stderrBytes.starts_with("\nERROR: ") && stderrBytes.ends_with("\n")) << stderrBytes;
  EXPECT_NE(stderrBytes.find(" " + patchPath + ": "), std::string::npos)
      << "error does not name " << patchPath << ": " << stderrBytes;
}

TEST(Program, OptionsOutputsAndExitStatuses) {
  const std::string usage = usageText(program);
  const struct {
    std::vector<std::string> arguments;
    std::string stdinBytes;
    std::string stdoutBytes;
    std::string stderrBytes;
    int exitCode;
  } cases[] = {
      {{"-h"}, "", "", usage, 0},
      {{"-help"}, "", "", usage, 0},
      {{"--help"}, "", "", usage, 0},
      {{"-track1", "a", "--h=0", "-x"}, "", "", usage, 0},
      {{"-x"}, "", "", "flag provided but not defined: -x\n" + usage, 2},
      {{"-out"}, "", "", "flag needs an argument: -out\n" + usage, 2},
      {{"---x"}, "", "", "bad flag syntax: ---x\n" + usage, 2},
      {{"-=x"}, "", "", "bad flag syntax: -=x\n" + usage, 2},
      // -track1 set: no banner, no search, no wait.
      {{"-track1", "a"}, "", "", notFound, 1},
      {{"-track1", "-track2", "folder"}, "", "", notFound, 1},
      {{"-track1=", "--track1=a"}, "", "", notFound, 1},
      // -track1 empty: interactive, -track2 unused.
      {{}, "", banner + pressEnter, notFound, 1},
      {{}, "\r\n", banner + pressEnter, notFound, 1},
      {{"-track1", "a", "-track1="}, "  \n", banner + pressEnter, notFound, 1},
      {{"-track2", "b"}, "''\n", banner + pressEnter, notFound, 1},
      // A positional argument ends the options and is searched; no banner.
      {{"--", "-track1", "a"}, "", pressEnter, notFound, 1},
      {{"-"}, "", pressEnter, notFound, 1},
      {{"missing folder", "-track1", "a"}, "", pressEnter, notFound, 1},
  };
  TempDir emptyFolder;
  for (const auto& c : cases) {
    SCOPED_TRACE("arguments:" + shown(c.arguments));
    const ChildResult result = runChild(program, c.arguments, c.stdinBytes, emptyFolder.path());
    EXPECT_EQ(result.stdoutBytes, c.stdoutBytes);
    EXPECT_EQ(result.stderrBytes, c.stderrBytes);
    EXPECT_EQ(result.exitCode, c.exitCode);
  }
}

// On one console the two streams must interleave in the order written.
TEST(Program, ErrorLineShowsBeforeTheWaitForEnter) {
  TempDir emptyFolder;
  const ChildResult result =
      runChild(program, {}, "\n", emptyFolder.path(), test_support::OutputStreams::Merged);
  EXPECT_EQ(result.stdoutBytes, banner + notFound + pressEnter);
  EXPECT_EQ(result.exitCode, 1);
}

class ProgramWithDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    disc = makeFolder(tree.path(), "my disc 光盘");
    makeSizedFile(disc, "CD/Track 1.bin", kTrack1Size);
    makeSizedFile(disc, "CD/Track 2.bin", kTrack2Size);
  }

  TempDir tree;
  std::string disc;
  const std::string patchPath = tree.file("missing.imgpatch");
};

TEST_F(ProgramWithDisc, TypedOrDroppedFolderReachesThePatchRun) {
  const struct {
    std::vector<std::string> positional;
    std::string typed;
    bool found;
  } cases[] = {
      {{}, "  \"" + disc + "\"  \r\n", true},
      {{}, "'" + disc + "'\n", true},
      {{}, disc, true},  // end of input ends the line
      {{}, disc + "\nmore input\n", true},
      {{}, std::string(5000, ' ') + disc + "\n", true},  // longer than the reader's buffer
      {{}, "\" " + disc + "\"\n", false},                // the space inside the quotes stays
      {{"\"" + disc + " \""}, "", true},
      {{disc + "\t"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("arguments:" + shown(c.positional) + " typed [" + c.typed + "]");
    std::vector<std::string> arguments{"-patch", patchPath};
    arguments.insert(arguments.end(), c.positional.begin(), c.positional.end());
    const ChildResult result = runChild(program, arguments, c.typed, tree.path());
    EXPECT_EQ(result.stdoutBytes, (c.positional.empty() ? banner : "") + pressEnter);
    if (c.found) {
      expectPatchOpenError(result.stderrBytes, patchPath);
    } else {
      EXPECT_EQ(result.stderrBytes, notFound);
    }
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST_F(ProgramWithDisc, BothTrackOptionsGoStraightToThePatchRun) {
  const ChildResult result = runChild(
      program, {"-track1", "no such file", "-track2=x", "--patch", patchPath}, "", tree.path());
  EXPECT_EQ(result.stdoutBytes, "");
  expectPatchOpenError(result.stderrBytes, patchPath);
  EXPECT_EQ(result.exitCode, 1);
}

// A dropped folder holding a merged dump or a CHD of the disc: the run
// verifies Track 1 as the first 481,720,176 bytes of the merged file, or as
// the CHD's first track (all zeros here), and shows the track's byte count.
TEST(ProgramWithOtherLayouts, DroppedFolderReachesTheVerificationOfTrack1) {
  const char* const layouts[] = {"merged", "chd"};
  for (const char* layout : layouts) {
    SCOPED_TRACE(layout);
    TempDir tree;
    const std::string disc = makeFolder(tree.path(), "disc");
    if (std::string(layout) == "merged") {
      makeSizedFile(disc, "dump/disc.bin", kTrack1Size + kTrack2Size);
    } else {
      test_support::writeFile(
          paths::native::join(disc, "disc.chd"),
          test_support::readFile(paths::native::join(
              paths::native::join(PATCHER_TEST_DATA_DIR, "chd"), "retail_layout.chd")));
    }
    const std::string patch = tree.file("small.imgpatch");
    test_support::writeFile(patch, smallestPatch());
    const ChildResult result =
        runChild(program, {"-patch", patch, "-out", tree.file("out"), disc}, "", tree.path());
    EXPECT_NE(result.stderrBytes.find("ERROR: Track 1 mismatch!\n"), std::string::npos)
        << result.stderrBytes;
    EXPECT_NE(result.stderrBytes.find("  Got     : 481720176 bytes, SHA-256 "), std::string::npos)
        << result.stderrBytes;
    EXPECT_EQ(result.exitCode, 1);
  }
}

// A dropped folder whose only dump is a CHD that the reader refuses (here its
// header names version 4): the run names that fault instead of saying that no
// dump was found, and writes nothing.
TEST(ProgramWithOtherLayouts, UnreadableChdIsReportedWithItsFault) {
  TempDir tree;
  const std::string disc = makeFolder(tree.path(), "disc");
  std::string chd = test_support::readFile(
      paths::native::join(paths::native::join(PATCHER_TEST_DATA_DIR, "chd"), "retail_layout.chd"));
  chd[15] = 4;  // the big-endian header version
  test_support::writeFile(paths::native::join(disc, "old.chd"), chd);
  const std::string patch = tree.file("small.imgpatch");
  test_support::writeFile(patch, smallestPatch());
  const ChildResult result =
      runChild(program, {"-patch", patch, "-out", tree.file("out"), disc}, "", tree.path());
  EXPECT_NE(result.stderrBytes.find("CHD version 4 is not supported (version 5 only)"),
            std::string::npos)
      << result.stderrBytes;
  EXPECT_EQ(result.stderrBytes.find("could not locate"), std::string::npos) << result.stderrBytes;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(platform::systemFileSystem().stat(tree.file("out")).ok());
}

// A dropped CHD of another disc beside a Track 2: read as a CHD and refused
// with what it holds, not hashed as a raw Track 1 of the compressed file's size.
TEST(ProgramWithOtherLayouts, DroppedChdOfAnotherDiscSaysWhatItHolds) {
  TempDir tree;
  const std::string disc = makeFolder(tree.path(), "disc");
  const std::string chd = paths::native::join(disc, "other.chd");
  test_support::writeFile(
      chd, test_support::readFile(paths::native::join(
               paths::native::join(PATCHER_TEST_DATA_DIR, "chd"), "reader_default.chd")));
  makeSizedFile(disc, "Track 2.bin", kTrack2Size);
  const std::string patch = tree.file("small.imgpatch");
  test_support::writeFile(patch, smallestPatch());
  const ChildResult result =
      runChild(program, {"-patch", patch, "-out", tree.file("out"), chd}, "", tree.path());
  EXPECT_TRUE(result.stderrBytes.starts_with("\nERROR: " + chd + ": this CHD holds "))
      << result.stderrBytes;
  EXPECT_TRUE(result.stderrBytes.ends_with(
      "; the retail disc is MODE1_RAW 204,813 frames + AUDIO 1,220 frames\n"))
      << result.stderrBytes;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(platform::systemFileSystem().stat(tree.file("out")).ok());
}

// An ECM file of `decoded` bytes of one raw-bytes record, its data sparse:
// the decoded size is read from the record heads alone.
std::string makeSparseEcm(const std::string& root, const std::string& name, int64_t decoded) {
  const std::string path = paths::native::join(root, name);
  const std::string head = std::string("ECM", 4) +
                           fixture::ecmRecordHead(0, static_cast<uint64_t>(decoded));
  const std::string tail = fixture::ecmRecordHead(0, 0) + std::string(4, '\0');
  Result<platform::File> file = platform::File::create(path, 0644);
  EXPECT_TRUE(file.ok()) << file.status().message();
  if (!file.ok()) return path;
  auto bytes = [](const std::string& text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  EXPECT_TRUE(file->write(bytes(head)).ok());
  EXPECT_TRUE(file->writeAt(bytes(tail), static_cast<int64_t>(head.size()) + decoded).ok());
  EXPECT_TRUE(file->close().ok());
  return path;
}

// Dropped files and folders of the layouts searched after the first three:
// each reaches the verification of Track 1 with the track's own byte count,
// or is refused with what is wrong before anything is written.
TEST(ProgramWithOtherLayouts, DumpsUnderOtherNamesAndForms) {
  constexpr int64_t kDisc = kTrack1Size + kTrack2Size;
  constexpr int64_t kWithSubchannel = 2448;
  const std::string reachesTrack1 = "  Got     : 481720176 bytes, SHA-256 ";
  const struct {
    const char* what;
    std::function<std::string(const std::string& disc)> lay;       // gives what is dropped
    std::function<std::string(const std::string& dropped)> error;  // empty: reaches Track 1
  } cases[] = {
      {"a dropped .img",
       [](const std::string& d) { return makeSizedFile(d, "disc.img", kDisc); },
       {}},
      {"a dropped .ccd",
       [](const std::string& d) {
         makeSizedFile(d, "disc.img", kDisc);
         return makeSizedFile(d, "disc.ccd", 100);
       },
       {}},
      {"a dropped .mds",
       [](const std::string& d) {
         makeSizedFile(d, "disc.mdf", kDisc / 2352 * kWithSubchannel);
         return makeSizedFile(d, "disc.mds", 100);
       },
       {}},
      {"a dropped .raw of sectors with subchannel",
       [](const std::string& d) {
         return makeSizedFile(d, "disc.raw", kDisc / 2352 * kWithSubchannel);
       },
       {}},
      {"a dropped Track 1 with subchannel, Track 2 beside",
       [](const std::string& d) {
         makeSizedFile(d, "Track 2.bin", kTrack2Size);
         return makeSizedFile(d, "Track 1.bin", kTrack1Size / 2352 * kWithSubchannel);
       },
       {}},
      {"a dropped .ecm of the whole disc",
       [](const std::string& d) { return makeSparseEcm(d, "disc.bin.ecm", kDisc); },
       {}},
      {"a dropped .ecm of Track 1, Track 2 beside as an .ecm",
       [](const std::string& d) {
         makeSparseEcm(d, "Track 2.bin.ecm", kTrack2Size);
         return makeSparseEcm(d, "Track 1.bin.ecm", kTrack1Size);
       },
       {}},
      {"a folder of an .ecm and a .bin",
       [](const std::string& d) {
         makeSparseEcm(d, "Track 1.bin.ecm", kTrack1Size);
         makeSizedFile(d, "Track 2.bin", kTrack2Size);
         return d;
       },
       {}},
      {"a folder of a whole disc with subchannel",
       [](const std::string& d) {
         makeSizedFile(d, "x/disc.mdf", kDisc / 2352 * kWithSubchannel);
         return d;
       },
       {}},
      {"a dropped .ccd without its image",
       [](const std::string& d) { return makeSizedFile(d, "disc.ccd", 100); },
       [](const std::string& dropped) {
         return dropped +
                ": the image it describes is missing: " + dropped.substr(0, dropped.size() - 4) +
                ".img";
       }},
      {"a dropped .ecm of another size",
       [](const std::string& d) { return makeSparseEcm(d, "disc.bin.ecm", 1234567); },
       [](const std::string& dropped) {
         return dropped +
                ": this ECM file holds 1,234,567 bytes, neither Track 1 (481,720,176 bytes) "
                "nor the whole disc (484,589,616 bytes)";
       }},
      {"a dropped file that is no ECM file",
       [](const std::string& d) { return makeSizedFile(d, "disc.bin.ecm", 10); },
       [](const std::string& dropped) { return dropped + ": not an ECM file (no ECM signature)"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tree;
    const std::string disc = makeFolder(tree.path(), "disc");
    const std::string dropped = c.lay(disc);
    const std::string patch = tree.file("small.imgpatch");
    test_support::writeFile(patch, smallestPatch());
    const ChildResult result =
        runChild(program, {"-patch", patch, "-out", tree.file("out"), dropped}, "", tree.path());
    if (c.error) {
      EXPECT_EQ(result.stderrBytes, "\nERROR: " + c.error(dropped) + "\n");
    } else {
      EXPECT_NE(result.stderrBytes.find("ERROR: Track 1 mismatch!\n"), std::string::npos)
          << result.stderrBytes;
      EXPECT_NE(result.stderrBytes.find(reachesTrack1), std::string::npos) << result.stderrBytes;
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(platform::systemFileSystem().stat(tree.file("out")).ok());
  }
}

// Pipes and devices never hold a dump and are never waited for: in a walk
// they are passed over whatever their names, and dropped or named by an
// option they are refused at once. A run that waits on one, for a writer
// or for the end of an endless device, is killed at the harness's time
// limit, which fails the test.
class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    disc = makeFolder(tree.path(), "disc");
    test_support::writeFile(
        paths::native::join(disc, "b.chd"),
        test_support::readFile(paths::native::join(
            paths::native::join(PATCHER_TEST_DATA_DIR, "chd"), "retail_layout.chd")));
    test_support::writeFile(patch, smallestPatch());
  }
  ChildResult run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-patch", patch, "-out", tree.file("out")});
    return runChild(program, arguments, "", tree.path(), test_support::OutputStreams::Separate,
                    std::chrono::seconds(60));
  }

  TempDir tree;
  std::string disc;
  const std::string patch = tree.file("small.imgpatch");
};

const std::string kNotAFile = ": a device, pipe or socket, not a file";
const std::string kReachedTheChd = "ERROR: Track 1 mismatch!\n";  // the CHD's track was read

struct SpecialCase {
  std::string what;
  std::vector<std::string> arguments;
  std::string expectedError;  // found in standard error
};

void expectRefusedOrPassedOver(const SpecialCase& c, const ChildResult& result,
                               const std::string& out) {
  SCOPED_TRACE(c.what);
  EXPECT_FALSE(result.killed);
  EXPECT_NE(result.stderrBytes.find(c.expectedError), std::string::npos) << result.stderrBytes;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(platform::systemFileSystem().stat(out).ok());
}

#ifndef _WIN32
TEST_F(SpecialFiles, FifosAndDevicesArePassedOverOrRefused) {
  const std::string fifo = paths::native::join(disc, "a.chd");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << strerror(errno);
  const std::string fifoBin = paths::native::join(disc, "Track 1.bin");
  ASSERT_EQ(::mkfifo(fifoBin.c_str(), 0644), 0) << strerror(errno);
  const SpecialCase cases[] = {
      {"a FIFO named a.chd before a CHD of the disc", {disc}, kReachedTheChd},
      {"a dropped FIFO", {fifo}, "\nERROR: stat " + fifo + kNotAFile + "\n"},
      {"a dropped device", {"/dev/null"}, "\nERROR: stat /dev/null" + kNotAFile + "\n"},
      {"a FIFO as -track1",
       {"-track1", fifoBin, "-track2", fifo},
       "\nERROR: open " + fifoBin + kNotAFile + "\n"},
      {"an endless device as -track1",
       {"-track1", "/dev/zero", "-track2", "/dev/null"},
       "\nERROR: open /dev/zero" + kNotAFile + "\n"},
  };
  for (const SpecialCase& c : cases)
    expectRefusedOrPassedOver(c, run(c.arguments), tree.file("out"));
}
#else
TEST_F(SpecialFiles, PipesAndDevicesAreRefused) {
  // A pipe whose server never writes: a run that opened it would wait forever.
  const std::string pipe = "\\\\.\\pipe\\patcher-test-" + std::to_string(GetCurrentProcessId());
  const std::wstring widePipe(pipe.begin(), pipe.end());
  HANDLE server = CreateNamedPipeW(widePipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
  const SpecialCase cases[] = {
      {"a dropped pipe", {pipe}, "\nERROR: stat " + pipe + kNotAFile + "\n"},
      {"a dropped device", {"\\\\.\\NUL"}, "\nERROR: stat \\\\.\\NUL" + kNotAFile + "\n"},
      {"a pipe as -track1",
       {"-track1", pipe, "-track2", pipe},
       "\nERROR: open " + pipe + kNotAFile + "\n"},
      {"a device as -track1",
       {"-track1", "\\\\.\\NUL", "-track2", pipe},
       "\nERROR: open \\\\.\\NUL" + kNotAFile + "\n"},
  };
  for (const SpecialCase& c : cases)
    expectRefusedOrPassedOver(c, run(c.arguments), tree.file("out"));
  CloseHandle(server);
}
#endif

// A copy of the program in a folder of its own, run from another folder:
// the patch beside the program is opened, and the output directory beside
// the program is the one refused for already existing.
TEST(ProgramFolder, HoldsTheDefaultPatchAndOutputDirectory) {
  TempDir tree;
  const std::string bin = makeFolder(tree.path(), "bin");
  const std::string work = makeFolder(tree.path(), "work");
  const std::string copy =
      paths::native::join(bin, std::filesystem::u8path(program).filename().string());
  std::filesystem::copy_file(std::filesystem::u8path(program), std::filesystem::u8path(copy));
  test_support::writeFile(paths::native::join(bin, DefaultPatchName), smallestPatch());
  makeFolder(work, DefaultPatchName);  // would fail to open if it were taken
  makeFolder(bin, DefaultOutputName);
  makeFolder(work, "mine");

  const struct {
    std::vector<std::string> arguments;
    std::string refusedOutput;
  } cases[] = {
      {{"-track1=a", "-track2=b"}, paths::native::join(bin, DefaultOutputName)},
      {{"-track1=a", "-track2=b", "-out", "mine"}, paths::native::join(work, "mine")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("arguments:" + shown(c.arguments));
    const ChildResult result = runChild(copy, c.arguments, "", work);
    EXPECT_EQ(result.stdoutBytes, "");
    EXPECT_EQ(
        result.stderrBytes,
        "\nERROR: output directory already exists (refusing overwrite): " + c.refusedOutput + "\n");
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST(ResolvePatchPath, ProgramFolderThenCurrentFolder) {
  TempDir tree;
  const std::string besideProgram = paths::native::join(tree.path(), DefaultPatchName);
  const std::string work = makeFolder(tree.path(), "work");
  const std::string inWork = paths::native::join(work, DefaultPatchName);
  const struct {
    bool inProgramFolder;
    bool inCurrentFolder;
    std::string option;
    std::string expected;
  } cases[] = {
      {true, true, "", besideProgram},
      {false, true, "", DefaultPatchName},
      {false, false, "", besideProgram},
      {true, true, "my.imgpatch", "my.imgpatch"},
  };
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::u8path(work));
  for (const auto& c : cases) {
    std::filesystem::remove(std::filesystem::u8path(besideProgram));
    std::filesystem::remove(std::filesystem::u8path(inWork));
    if (c.inProgramFolder) makeSizedFile(tree.path(), DefaultPatchName, 0);
    if (c.inCurrentFolder) makeFolder(work, DefaultPatchName);  // any kind of entry counts
    EXPECT_EQ(resolvePatchPath(c.option, tree.path()), c.expected);
  }
  std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace patcher
