// The whole run, in process, when the output's writes, size change or closes
// fail: a failing write, a failing close, a full disk; and when an opening,
// a read of an original track, the output folder's creation or a flush
// fails. Each ends the run at once with the operation's own error, leaves
// what was written before it and writes nothing after. Faults are injected
// through the file system the run is given, so this runs the same on every
// system.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "patcher/patch/pipeline.h"
#include "patcher/platform/paths.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/patch_writer.h"
#include "tools/fixture/reference_sector.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher::patch {
namespace {

namespace fs = std::filesystem;
using platform::FaultInjectingFileSystem;
using platform::FileOperation;
using Files = std::set<std::string>;

constexpr char kSep = paths::kSeparator;
constexpr int64_t kSectors = 16;
constexpr const char* kDiskFull = "No space left on device";
constexpr const char* kIoError = "Input/output error";

// Paths of the run other than the output folder's files, as a case names them.
constexpr const char* kOriginalTrack1 = "(original Track 1)";
constexpr const char* kOriginalTrack2 = "(original Track 2)";
constexpr const char* kOutputFolder = "(output folder)";
// What is left when the output folder was never made.
constexpr const char* kNoOutputFolder = "(no output folder)";

// A 16-sector disc with the standard plan, grown (unit 1: see
// fixture::standardPlan), its files and patch in a fresh folder.
class FaultedRun : public ::testing::Test {
 protected:
  FaultedRun()
      : disc_(fixture::buildDisc(fixture::standardPlan(kSectors, 3 * 2352 + 17, /*grow=*/true, 1))),
        track1_(temp_.file("disc") + kSep + "Track 1.bin"),
        track2_(temp_.file("disc") + kSep + "Track 2.bin"),
        patch_(temp_.file("disc.imgpatch")),
        out_(temp_.file("out")) {
    fs::create_directories(fs::path(temp_.file("disc")));
    test_support::writeFile(track1_, fixture::originalTrack1(disc_.plan));
    test_support::writeFile(track2_, fixture::track2(disc_.plan));
    test_support::writeFile(patch_, fixture::writePatch(disc_.patch));
  }

  std::string output(const std::string& name) const { return out_ + kSep + name; }

  // A case's path: one of the names above, or a file of the output folder.
  std::string pathOf(const std::string& name) const {
    if (name == kOriginalTrack1) return track1_;
    if (name == kOriginalTrack2) return track2_;
    if (name == kOutputFolder) return out_;
    return output(name);
  }

  Status run(platform::FileSystem& fs) { return runPatch(patch_, track1_, track2_, out_, fs); }

  Files left() const {
    if (!fs::exists(fs::path(std::u8string(out_.begin(), out_.end())))) return {kNoOutputFolder};
    Files names;
    for (const auto& entry :
         fs::directory_iterator(fs::path(std::u8string(out_.begin(), out_.end())))) {
      const std::u8string name = entry.path().filename().u8string();
      names.insert(std::string(name.begin(), name.end()));
    }
    return names;
  }

  std::string outputSector(int64_t lba) const {
    return test_support::readFile(output("Track1.bin"))
        .substr(lba * fixture::kRawSectorSize, fixture::kRawSectorSize);
  }

  test_support::TempDir temp_;
  fixture::BuiltDisc disc_;
  std::string track1_, track2_, patch_, out_;
};

struct FaultCase {
  const char* name;
  FileOperation operation;
  const char* file;  // the path whose operations are counted (see pathOf); "" for any
  int nth;
  bool persistent;
  const char* cause;
  const char* op;          // the failing operation's name in the error
  const char* failedFile;  // the path the error names (see pathOf)
  Files left;              // what the output folder holds afterwards
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kCases[] = {
    {"DiskFullFromTheFirstWrite",
     FileOperation::Write,
     "",
     1,
     true,
     kDiskFull,
     "write",
     "Track1.bin",
     {"Track1.bin"}},
    {"DiskFullAmongTheSectorWrites",
     FileOperation::Write,
     "Track1.bin",
     5,
     true,
     kDiskFull,
     "writeat",
     "Track1.bin",
     {"Track1.bin", "Track2.bin"}},
    {"DiskFullWritingTheCueSheet",
     FileOperation::Write,
     "disc.cue",
     1,
     true,
     kDiskFull,
     "write",
     "disc.cue",
     {"Track1.bin", "Track2.bin", "disc.cue"}},
    {"FailedWriteOfTheTrack2Copy",
     FileOperation::Write,
     "Track2.bin",
     1,
     false,
     kIoError,
     "write",
     "Track2.bin",
     {"Track1.bin", "Track2.bin"}},
    {"FailedSectorWrite",
     FileOperation::Write,
     "Track1.bin",
     4,
     false,
     kIoError,
     "writeat",
     "Track1.bin",
     {"Track1.bin", "Track2.bin"}},
    {"FailedSizeChange",
     FileOperation::SetSize,
     "Track1.bin",
     1,
     false,
     kIoError,
     "truncate",
     "Track1.bin",
     {"Track1.bin", "Track2.bin"}},
    {"FailedCloseOfTheTrack1Copy",
     FileOperation::Close,
     "Track1.bin",
     1,
     false,
     kIoError,
     "close",
     "Track1.bin",
     {"Track1.bin"}},
    {"FailedCloseOfTheRebuiltTrack1",
     FileOperation::Close,
     "Track1.bin",
     2,
     false,
     kIoError,
     "close",
     "Track1.bin",
     {"Track1.bin", "Track2.bin"}},
    {"FailedCloseOfTheCueSheet",
     FileOperation::Close,
     "disc.cue",
     1,
     false,
     kIoError,
     "close",
     "disc.cue",
     {"Track1.bin", "Track2.bin", "disc.cue"}},
    // Each output is put on the disk before the final check reads Track1.bin back.
    {"FailedFlushOfTrack1",
     FileOperation::Sync,
     "Track1.bin",
     1,
     false,
     kIoError,
     "write",
     "Track1.bin",
     {"Track1.bin", "Track2.bin", "disc.cue"}},
    {"FailedFlushOfTrack2",
     FileOperation::Sync,
     "Track2.bin",
     1,
     false,
     kIoError,
     "write",
     "Track2.bin",
     {"Track1.bin", "Track2.bin", "disc.cue"}},
    {"FailedFlushOfTheCueSheet",
     FileOperation::Sync,
     "disc.cue",
     1,
     false,
     kIoError,
     "write",
     "disc.cue",
     {"Track1.bin", "Track2.bin", "disc.cue"}},
    // The folder's new names go on the disk after its files' data.
    {"FailedFlushOfTheOutputFolder",
     FileOperation::Sync,
     kOutputFolder,
     1,
     false,
     kIoError,
     "write",
     kOutputFolder,
     {"Track1.bin", "Track2.bin", "disc.cue"}},
    // Nothing is made before the output folder.
    {"FailedCreationOfTheOutputFolder",
     FileOperation::MakeDirectory,
     kOutputFolder,
     1,
     false,
     kIoError,
     "mkdir",
     kOutputFolder,
     {kNoOutputFolder}},
    {"FailedOpenOfTheTrack1Copy",
     FileOperation::CreateNew,
     "Track1.bin",
     1,
     false,
     kIoError,
     "open",
     "Track1.bin",
     {}},
    {"FailedOpenOfTheTrack1CopyForItsSectors",
     FileOperation::OpenReadWrite,
     "Track1.bin",
     1,
     false,
     kIoError,
     "open",
     "Track1.bin",
     {"Track1.bin", "Track2.bin"}},
    // The originals are checked before anything is made.
    {"FailedReadOfTrack1WhileItIsDigested",
     FileOperation::Read,
     kOriginalTrack1,
     1,
     false,
     kIoError,
     "read",
     kOriginalTrack1,
     {kNoOutputFolder}},
    // Track 2 is read twice to its end (one read of data, one of none) for
    // its digest; the third read is the copy's first.
    {"FailedReadOfTrack2WhileItIsCopied",
     FileOperation::Read,
     kOriginalTrack2,
     3,
     false,
     kIoError,
     "read",
     kOriginalTrack2,
     {"Track1.bin", "Track2.bin"}},
};

class WriteFault : public FaultedRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WriteFault, EndsTheRunWithTheOperationsErrorAndWritesNothingAfter) {
  const FaultCase& c = GetParam();
  FaultInjectingFileSystem fault(
      {c.operation, *c.file ? pathOf(c.file) : "", c.nth, c.persistent, c.cause});

  const Status status = run(fault);

  EXPECT_EQ(fault.failures(), 1) << "one failure ends the run";
  EXPECT_EQ(status.message(), std::string(c.op) + " " + pathOf(c.failedFile) + ": " + c.cause);
  EXPECT_EQ(left(), c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// The sector writes follow the plan: changed_lbas 5, 1, 6, 5 come first
// (write 1 of Track1.bin is its copy). When the fourth write (LBA 6) fails,
// LBAs 5 and 1 hold their rebuilt sectors and LBA 6 still the original's.
TEST_F(FaultedRun, SectorsBeforeAFailedWriteStayWritten) {
  ASSERT_EQ(disc_.plan.changedLbas, (std::vector<int64_t>{5, 1, 6, 5}));
  FaultInjectingFileSystem fault({FileOperation::Write, output("Track1.bin"), 4, false, kIoError});
  ASSERT_FALSE(run(fault).ok());

  const std::string& changed = disc_.patch.streams[fixture::kChangedStream];
  const auto rebuilt = [&](int64_t lba, size_t block) {
    return fixture::referenceMode1Sector(
        lba, changed.substr(block * fixture::kUserDataSize, fixture::kUserDataSize));
  };
  EXPECT_TRUE(outputSector(5) == rebuilt(5, 0));
  EXPECT_TRUE(outputSector(1) == rebuilt(1, 1));
  EXPECT_TRUE(outputSector(6) == fixture::originalTrack1(disc_.plan)
                                     .substr(6 * fixture::kRawSectorSize, fixture::kRawSectorSize));
}

// A failed close of the rebuilt track comes after every sector was written.
TEST_F(FaultedRun, FailedCloseComesAfterTheWholeTrack) {
  FaultInjectingFileSystem fault({FileOperation::Close, output("Track1.bin"), 2, false, kIoError});
  ASSERT_FALSE(run(fault).ok());
  EXPECT_TRUE(test_support::readFile(output("Track1.bin")) == fixture::modifiedTrack1(disc_));
}

// The control: a fault that never comes leaves a verified success. The cue
// sheet is closed twice: once written, once flushed to the disk.
TEST_F(FaultedRun, FaultThatNeverComesLeavesASuccess) {
  FaultInjectingFileSystem fault({FileOperation::Close, output("disc.cue"), 3, false, kIoError});
  const Status status = run(fault);
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(fault.failures(), 0);
  EXPECT_EQ(left(), (Files{"Track1.bin", "Track2.bin", "disc.cue"}));
}

}  // namespace
}  // namespace patcher::patch
