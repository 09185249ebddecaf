// mkpatch run as a child process on input it must refuse: exit status 1
// with one "ERROR: ..." line, or 2 with the usage text for a bad option,
// and in every case no patch file and no temporary file left behind, an
// existing output untouched. What can be refused without reading the tracks
// is refused before the first stage line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "tests/mkpatch/test_disc.h"
#include "tests/support/child_process.h"
#include "tests/support/fragments.h"
#include "tools/fixture/synthetic_disc.h"

namespace mkpatch::test_support {
namespace {

using patcher::test_support::readFile;
using patcher::test_support::writeFile;

constexpr int64_t kSectors = 30;

struct RefusalCase {
  const char* name;
  std::function<void(TestDisc&)> edit;     // the modified track
  std::function<void(RunFiles&)> arrange;  // files and options after they are written
  int exitCode;
  // Exit 1: fragments ("a|b") of the text after "ERROR: ", the first one
  // its beginning; 2: the first line.
  std::string message;
  int stagesShown = 0;  // stage lines on standard output before the refusal
};

std::vector<std::string> argumentsOf(const Options& options) {
  std::vector<std::string> arguments = {"-track1",   options.track1,   "-track2", options.track2,
                                        "-modified", options.modified, "-cue",    options.cue,
                                        "-out",      options.out};
  for (const BaseOption& base : options.bases) {
    arguments.push_back("-base");
    arguments.push_back(base.name + "=" + std::to_string(base.run.First) + ":" +
                        std::to_string(base.run.Count));
  }
  return arguments;
}

std::vector<std::string> sortedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : patcher::platform::systemFileSystem().listDirectory(folder).entries)
    names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

void noEdit(TestDisc& disc) { disc.setUserData(4, disc.newUserData(1)); }

// A file name as long as a folder entry may be: the temporary's is longer.
std::string longestName() {
  return std::string(255 - std::string(".imgpatch").size(), 'n') + ".imgpatch";
}

const RefusalCase kCases[] = {
    {"original Track 1 missing", noEdit,
     [](RunFiles& f) { f.options.track1 = f.dir.file("none.bin"); }, 1, "stat |none.bin"},
    {"modified Track 1 missing", noEdit,
     [](RunFiles& f) { f.options.modified = f.dir.file("none.bin"); }, 1, "stat |none.bin"},
    {"original Track 2 missing", noEdit,
     [](RunFiles& f) { f.options.track2 = f.dir.file("none.bin"); }, 1, "stat |none.bin"},
    {"cue sheet missing", noEdit, [](RunFiles& f) { f.options.cue = f.dir.file("none.cue"); }, 1,
     "stat |none.cue"},
    {"original Track 1 a folder", noEdit,
     [](RunFiles& f) { f.options.track1 = f.dir.file("disc"); }, 1,
     "-track1 is not a regular file: |disc"},
    {"modified Track 1 a folder", noEdit,
     [](RunFiles& f) { f.options.modified = f.dir.file("disc"); }, 1,
     "-modified is not a regular file: |disc"},
    {"original Track 2 a folder", noEdit,
     [](RunFiles& f) { f.options.track2 = f.dir.file("disc"); }, 1,
     "-track2 is not a regular file: |disc"},
    {"cue sheet a folder", noEdit, [](RunFiles& f) { f.options.cue = f.dir.file("disc"); }, 1,
     "-cue is not a regular file: |disc"},
#ifndef _WIN32
    {"modified Track 1 a pipe", noEdit,
     [](RunFiles& f) {
       f.options.modified = f.dir.file("pipe");
       ASSERT_EQ(mkfifo(f.options.modified.c_str(), 0600), 0);
     },
     1, "-modified is not a regular file: |pipe"},
    {"modified Track 1 a device", noEdit, [](RunFiles& f) { f.options.modified = "/dev/zero"; }, 1,
     "-modified is not a regular file: /dev/zero"},
    {"original Track 1 a device", noEdit, [](RunFiles& f) { f.options.track1 = "/dev/zero"; }, 1,
     "-track1 is not a regular file: /dev/zero"},
    {"original Track 2 a pipe", noEdit,
     [](RunFiles& f) {
       f.options.track2 = f.dir.file("pipe");
       ASSERT_EQ(mkfifo(f.options.track2.c_str(), 0600), 0);
     },
     1, "-track2 is not a regular file: |pipe"},
    {"cue sheet a device", noEdit, [](RunFiles& f) { f.options.cue = "/dev/null"; }, 1,
     "-cue is not a regular file: /dev/null"},
    {"modified Track 1 a link to a device", noEdit,
     [](RunFiles& f) {
       f.options.modified = f.dir.file("link.bin");
       ASSERT_EQ(symlink("/dev/zero", f.options.modified.c_str()), 0);
     },
     1, "-modified is not a regular file: |link.bin"},
    // Control characters in names are shown escaped: the error stays one
    // line and cannot change the terminal.
    {"original Track 1 missing, its name with control characters", noEdit,
     [](RunFiles& f) { f.options.track1 = f.dir.file("none\x1b[2J\r\n.bin"); }, 1,
     "stat |none\\x1b[2J\\x0d\\x0a.bin: "},
    {"cue sheet a folder, its name with control characters", noEdit,
     [](RunFiles& f) {
       f.options.cue = f.dir.file("cue\x1b]0;title\x07");
       ASSERT_TRUE(patcher::platform::systemFileSystem().makeDirectories(f.options.cue, 0755).ok());
     },
     1, "-cue is not a regular file: |cue\\x1b]0;title\\x07"},
#endif
    {"modified Track 1 empty", noEdit, [](RunFiles& f) { writeFile(f.options.modified, ""); }, 1,
     "modified Track 1 holds no whole 2352-byte sector: | (0 bytes)"},
    {"modified Track 1 the original's first sector but one byte", noEdit,
     [](RunFiles& f) {
       writeFile(f.options.modified, readFile(f.options.track1).substr(0, kSectorBytes - 1));
     },
     1, "modified Track 1 holds no whole 2352-byte sector: | (2351 bytes)"},
    {"original Track 1 not whole sectors", noEdit,
     [](RunFiles& f) { writeFile(f.options.track1, readFile(f.options.track1) + "x"); }, 1,
     "original Track 1 is not a whole number of 2352-byte sectors: "},
    {"cue sheet not UTF-8", noEdit,
     [](RunFiles& f) { writeFile(f.options.cue, "FILE \"Track1.bin\" BINARY\r\n\xFF\r\n"); }, 1,
     "cue sheet is not valid UTF-8 text, which a patch cannot carry unchanged: "},
    {"base past the end of the original", noEdit,
     [](RunFiles& f) {
       f.options.bases = {{"prg", {25, 6}}};
     },
     1, "base prg=25:6 lies outside the original Track 1 (30 sectors)"},
    {"base name used twice", noEdit,
     [](RunFiles& f) {
       f.options.bases = {{"chr", {1, 2}}, {"w", {3, 1}}, {"chr", {5, 2}}};
     },
     1, "base chr given twice"},
    {"partial last sector past the end not zeros", noEdit,
     [](RunFiles& f) {
       std::string modified = readFile(f.options.track1);
       modified.append(9, '\0');
       modified += '\x01';
       writeFile(f.options.modified, modified);
     },
     1,
     "modified Track 1 ends inside sector 30, whose 10 bytes differ from the original's: a patch "
     "rewrites whole sectors only",
     1},
    {"cut inside a sector whose kept bytes changed", noEdit,
     [](RunFiles& f) {
       std::string modified = readFile(f.options.track1).substr(0, 20 * kSectorBytes + 100);
       modified[20 * kSectorBytes + 50] ^= 1;
       writeFile(f.options.modified, modified);
     },
     1,
     "modified Track 1 ends inside sector 20, whose 100 bytes differ from the original's: a patch "
     "rewrites whole sectors only",
     1},
    {"output exists", noEdit, [](RunFiles& f) { writeFile(f.options.out, "an older patch"); }, 1,
     "output file already exists (refusing overwrite): "},
    {"output is a folder", noEdit, [](RunFiles& f) { f.options.out = f.dir.file("disc"); }, 1,
     "output file already exists (refusing overwrite): "},
    {"output folder missing", noEdit,
     [](RunFiles& f) { f.options.out = f.dir.file("none") + "/new.imgpatch"; }, 1,
     "open |new.imgpatch.mkpatch-partial"},
    {"output folder a file", noEdit,
     [](RunFiles& f) { f.options.out = f.options.modified + "/new.imgpatch"; }, 1,
     "open |new.imgpatch.mkpatch-partial"},
    {"temporary name too long", noEdit,
     [](RunFiles& f) { f.options.out = f.dir.file(longestName()); }, 1,
     "open |.imgpatch.mkpatch-partial"},
    {"temporary left from an interrupted run", noEdit,
     [](RunFiles& f) { writeFile(f.options.out + ".mkpatch-partial", "not mkpatch's"); }, 1,
     "|new.imgpatch.mkpatch-partial is left from an interrupted run: remove it and run again"},
    {"no -out", noEdit, [](RunFiles& f) { f.options.out.clear(); }, 2,
     "missing required flag: -out"},
};

TEST(MkpatchRefusals, Table) {
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TestDisc disc(kSectors);
    c.edit(disc);
    RunFiles files(disc);
    c.arrange(files);
    const std::string temporary = files.options.out + ".mkpatch-partial";
    const bool outExisted = patcher::platform::systemFileSystem().lstat(files.options.out).ok();
    const bool temporaryExisted = patcher::platform::systemFileSystem().lstat(temporary).ok();
    const std::string before =
        outExisted && !patcher::platform::systemFileSystem().stat(files.options.out)->isDirectory
            ? readFile(files.options.out)
            : "";
    const std::string temporaryBefore = temporaryExisted ? readFile(temporary) : "";
    const std::vector<std::string> namesBefore = sortedNames(files.dir.path());
    std::vector<std::string> arguments = argumentsOf(files.options);
    if (files.options.out.empty()) arguments.resize(arguments.size() - 2);

    const patcher::test_support::ChildResult result =
        patcher::test_support::runChild(MKPATCH_EXECUTABLE, arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.stdoutBytes.find("SUCCESS"), std::string::npos);
    if (c.exitCode == 1) {
      const std::string prefix = "ERROR: " + patcher::test_support::fragments(c.message).front();
      EXPECT_EQ(result.stderrBytes.substr(0, prefix.size()), prefix) << result.stderrBytes;
      EXPECT_TRUE(patcher::test_support::containsEveryFragment(result.stderrBytes, c.message));
      EXPECT_EQ(result.stderrBytes.find('\n'), result.stderrBytes.size() - 1) << result.stderrBytes;
      EXPECT_EQ(std::count(result.stdoutBytes.begin(), result.stdoutBytes.end(), '['),
                c.stagesShown)
          << result.stdoutBytes;
    } else {
      EXPECT_EQ(result.stderrBytes.substr(0, c.message.size() + 1), c.message + "\n");
      EXPECT_NE(result.stderrBytes.find("Usage of "), std::string::npos);
    }
    EXPECT_EQ(sortedNames(files.dir.path()), namesBefore);
    if (!files.options.out.empty()) {
      EXPECT_EQ(patcher::platform::systemFileSystem().lstat(files.options.out).ok(), outExisted);
      if (!before.empty()) {
        EXPECT_EQ(readFile(files.options.out), before);
      }
      EXPECT_EQ(patcher::platform::systemFileSystem().lstat(temporary).ok(), temporaryExisted);
      if (temporaryExisted) {
        EXPECT_EQ(readFile(temporary), temporaryBefore);
      }
    }
  }
}

// A successful run says so on standard output and nothing on standard error.
TEST(MkpatchRefusals, SuccessForComparison) {
  TestDisc disc(kSectors);
  noEdit(disc);
  RunFiles files(disc);
  const patcher::test_support::ChildResult result =
      patcher::test_support::runChild(MKPATCH_EXECUTABLE, argumentsOf(files.options));
  EXPECT_EQ(result.exitCode, 0) << result.stderrBytes;
  EXPECT_EQ(result.stderrBytes, "");
  EXPECT_NE(result.stdoutBytes.find("\nSUCCESS! Wrote verified patch in "), std::string::npos);
  EXPECT_NE(
      result.stdoutBytes.find(
          "\n  Sectors    : 1 changed, 0 in delta runs (prg 0, chr 0, w 0), 0 appended, 0 raw\n"),
      std::string::npos)
      << result.stdoutBytes;
  EXPECT_TRUE(patcher::platform::systemFileSystem().stat(files.options.out).ok());
}

// The summary shows a path of any length whole, and says when patcher will
// not find the tracks in a dropped folder (these are not of the retail sizes).
TEST(MkpatchRefusals, SummaryOfALongPathAndTestDiscSizes) {
  TestDisc disc(kSectors);
  noEdit(disc);
  RunFiles files(disc);
  std::string folder = files.dir.path();
  for (int depth = 0; depth < 6; ++depth) {
    folder += "/" + std::string(120, static_cast<char>('a' + depth));
    ASSERT_TRUE(patcher::platform::systemFileSystem().makeDirectories(folder, 0755).ok());
  }
  files.options.out = folder + "/new.imgpatch";
  const patcher::test_support::ChildResult result =
      patcher::test_support::runChild(MKPATCH_EXECUTABLE, argumentsOf(files.options));
  EXPECT_EQ(result.exitCode, 0) << result.stderrBytes;
  EXPECT_NE(result.stdoutBytes.find("  Patch file : " + files.options.out + " ("),
            std::string::npos)
      << result.stdoutBytes;
  EXPECT_NE(result.stdoutBytes.find(
                "  Note       : the original tracks are not of the retail sizes (481720176 and "
                "2869440 bytes),\n               so patcher applies this patch only with -track1 "
                "and -track2\n"),
            std::string::npos)
      << result.stdoutBytes;
}

}  // namespace
}  // namespace mkpatch::test_support
