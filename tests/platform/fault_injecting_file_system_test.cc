// The tests' fault-injecting file system itself: which operations it makes
// fail, with which error, and what a failed one leaves.
#include "tests/support/fault_injecting_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace patcher::platform {
namespace {

using test_support::TempDir;

constexpr const char* kCause = "Input/output error";

// Three one-byte writes to `path`, created through `fs`: "" for each write
// that succeeded, else its error; the opening's error alone when it failed.
std::vector<std::string> threeWrites(FileSystem& fs, const std::string& path) {
  // Only the opening and the writes have their outcomes recorded. The file is not closed
  // explicitly, so a fault on closing would not show in the result.
  Result<File> file = fs.create(path, 0644);
  // One element instead of three tells a failed opening from a failed first write.
  if (!file.ok()) return {file.status().message()};
  std::vector<std::string> outcomes;
  const uint8_t byte = 'x';
  // A successful Status has an empty message, so the message alone can stand for the outcome. The
  // loop goes on after a failure, which shows whether later writes fail too.
  for (int i = 0; i < 3; ++i) outcomes.push_back(file->write({&byte, 1}).message());
  return outcomes;
}

// Occurrences are counted from 1, and only those that match both the operation and the path; an
// empty path matches any. With nth 2, a passing fault gives success, failure, success, and a
// persistent one gives success, failure, failure.
TEST(FaultInjectingFileSystem, FailsTheChosenOccurrencesOfTheChosenOperation) {
  TempDir dir;
  const std::string path = dir.file("out.bin");
  const std::string failed = std::string("write ") + path + ": " + kCause;
  const struct {
    const char* name;
    FileOperation operation;
    std::string faultPath;
    int nth;
    bool persistent;
    std::vector<std::string> outcomes;
  } cases[] = {
      {"the second only", FileOperation::Write, path, 2, false, {"", failed, ""}},
      {"the second and every later one", FileOperation::Write, path, 2, true, {"", failed, failed}},
      {"on any path", FileOperation::Write, "", 1, false, {failed, "", ""}},
      {"on another path", FileOperation::Write, dir.file("other.bin"), 1, true, {"", "", ""}},
      {"another operation", FileOperation::Sync, path, 1, true, {"", "", ""}},
      {"the opening", FileOperation::Create, path, 1, false, {"open " + path + ": " + kCause}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own file system, because the count of occurrences and failures must
    // start from zero.
    FaultInjectingFileSystem fs({c.operation, c.faultPath, c.nth, c.persistent, kCause});
    const std::vector<std::string> outcomes = threeWrites(fs, path);
    EXPECT_EQ(outcomes, c.outcomes);
    // The counter must agree with what the caller saw: 2 for the persistent case, 0 where the path
    // or operation does not match, and 1 for the failed opening.
    EXPECT_EQ(fs.failures(), std::count_if(outcomes.begin(), outcomes.end(),
                                           [](const std::string& s) { return !s.empty(); }));
  }
}

// The write-back hint is passed on and is no flush: the first flush after it
// is still the one that fails.
TEST(FaultInjectingFileSystem, TheWriteBackHintIsNoFlush) {
  TempDir dir;
  const std::string path = dir.file("out.bin");
  FaultInjectingFileSystem fs({FileOperation::Sync, path, 1, false, kCause});
  Result<File> file = fs.create(path, 0644);
  ASSERT_TRUE(file.ok());
  const uint8_t byte = 'x';
  ASSERT_TRUE(file->write({&byte, 1}).ok());
  file->startWriteBack();
  // A failed flush is reported under the name "write", not "sync".
  EXPECT_EQ(file->sync().message(), std::string("write ") + path + ": " + kCause);
  // The fault was for the first flush only, so the second goes through on the same open file.
  EXPECT_TRUE(file->sync().ok());
  // The failed flush takes nothing back: the byte written before it is still in the file.
  EXPECT_EQ(test_support::readFile(path), "x");
}

TEST(FaultInjectingFileSystem, FailedOpeningCreatesNothing) {
  TempDir dir;
  const std::string path = dir.file("new.bin");
  FaultInjectingFileSystem fs({FileOperation::CreateNew, path, 1, false, kCause});
  EXPECT_EQ(fs.createNew(path, 0644).status().message(), "open " + path + ": " + kCause);
  // Looked up through the real file system, so the answer does not depend on the one under test. A
  // failure raised after the file was made would leave it behind and be caught here.
  EXPECT_FALSE(systemFileSystem().lstat(path).ok());
}

// The file is closed all the same: a second close finds it closed.
TEST(FaultInjectingFileSystem, FailedCloseStillCloses) {
  TempDir dir;
  const std::string path = dir.file("out.bin");
  FaultInjectingFileSystem fs({FileOperation::Close, path, 1, false, kCause});
  Result<File> file = fs.create(path, 0644);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->close().message(), "close " + path + ": " + kCause);
  // The fault is spent by now, so this error comes from the file's own state and not from the
  // injection.
  EXPECT_EQ(file->close().message(), "close " + path + ": file already closed");
}

// Both kinds of read share FileOperation::Read, yet each error keeps the name of the call that
// failed, "read" or "readat". A failed rename names the old path, not the new one.
TEST(FaultInjectingFileSystem, ReadsAndNamesFailWithTheirOwnOperation) {
  TempDir dir;
  const std::string file = dir.file("in.bin");
  const std::string folder = dir.file("sub");
  test_support::writeFile(file, "abc");
  uint8_t buffer[1];
  const struct {
    const char* name;
    FileOperation operation;
    std::string path;
    // Takes the file system as a parameter because the table is built before the loop makes one
    // for each case.
    std::function<Status(FileSystem&)> run;
    // The start of the message only; the loop adds the cause.
    std::string error;
  } cases[] = {
      {"read", FileOperation::Read, file,
       [&](FileSystem& fs) { return fs.openRead(file)->read(buffer).status(); }, "read " + file},
      {"positioned read", FileOperation::Read, file,
       [&](FileSystem& fs) { return fs.openRead(file)->readAt(buffer, 1); }, "readat " + file},
      {"make a folder", FileOperation::MakeDirectory, folder,
       [&](FileSystem& fs) { return fs.makeDirectories(folder, 0755); }, "mkdir " + folder},
      {"rename", FileOperation::Rename, file,
       [&](FileSystem& fs) { return fs.renameNoReplace(file, dir.file("renamed.bin")); },
       "rename " + file},
      {"remove", FileOperation::Remove, file, [&](FileSystem& fs) { return fs.removeFile(file); },
       "remove " + file},
      {"flush a folder", FileOperation::Sync, dir.path(),
       [&](FileSystem& fs) { return fs.syncFolder(dir.path()); }, "write " + dir.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInjectingFileSystem fs({c.operation, c.path, 1, false, kCause});
    EXPECT_EQ(c.run(fs).message(), c.error + ": " + kCause);
  }
  // Nothing of the failed operations happened.
  EXPECT_TRUE(test_support::readFile(file) == "abc");
  // The intact file above rules out the removal and the rename; these two lookups show that
  // neither the folder nor the new name was made.
  EXPECT_FALSE(systemFileSystem().lstat(folder).ok());
  EXPECT_FALSE(systemFileSystem().lstat(dir.file("renamed.bin")).ok());
}

// Every byte of a copy passes through reads and writes a fault can hit.
TEST(FaultInjectingFileSystem, RefusesTheKernelCopies) {
  TempDir dir;
  test_support::writeFile(dir.file("a"), "abc");
  FaultInjectingFileSystem fs({FileOperation::Write, "", 1, true, kCause});
  // False means that no copy was made this way.
  EXPECT_FALSE(fs.copyWholeFile(dir.file("a"), dir.file("b")));
  Result<File> src = fs.openRead(dir.file("a"));
  Result<File> dst = fs.create(dir.file("b"), 0644);
  ASSERT_TRUE(src.ok() && dst.ok());
  // Zero bytes copied, although three were asked for and are there to read.
  EXPECT_EQ(fs.copyRangeInKernel(*src, 0, *dst, 3), 0);
  fs.copyInKernel(*src, *dst);
  // Creating "b" left it empty, so a size of 0 shows that none of the copy calls moved a byte past
  // the faulted writes.
  EXPECT_EQ(dst->info()->size, 0);
}

}  // namespace
}  // namespace patcher::platform
