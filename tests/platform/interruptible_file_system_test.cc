// A request to stop becomes the error of the next operation that goes on
// with the work, while a clean-up still can close and remove.
#include "patcher/platform/interruptible_file_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/support/temp_dir.h"

namespace patcher::platform {
namespace {

using test_support::TempDir;

// Checks which file operations a request to stop turns into errors. The wrapper asks
// stopRequested, which reads this flag, so the test plays the part of the interrupt by setting it.
// Files and folders are first set up with the flag off; then it goes on, operations are tried on
// the open file and on the file system, and the disk is looked at last.
std::atomic<bool> stop{false};
bool stopRequested() { return stop.load(); }

std::span<const uint8_t> textBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(InterruptibleFileSystemTest, StopsTheWorkButNotTheCleanUp) {
  TempDir dir;
  InterruptibleFileSystem fs(stopRequested);
  stop = false;
  Result<File> open = fs.createNew(dir.file("written"), 0644);
  ASSERT_TRUE(open.ok()) << open.status().message();
  ASSERT_TRUE(open->write(textBytes("before")).ok());
  test_support::writeFile(dir.file("source"), "data");
  ASSERT_TRUE(makeDirectories(dir.file("made"), 0755).ok());

  stop = true;
  uint8_t byte = 0;
  // The calls run here, top to bottom, while the table is filled; the loop below only reads their
  // results. The order matters: "written" is closed before it is removed, since Windows may refuse
  // to delete an open file.
  const struct {
    const char* operation;
    Status outcome;
    bool goesOn;  // ok, as for a clean-up
  } cases[] = {
      {"write to an open file", open->write(textBytes("after")), false},
      {"positioned write", open->writeAt(textBytes("x"), 0), false},
      {"read from an open file", open->readAt({&byte, 1}, 0), false},
      {"size change", open->setSize(0), false},
      {"flush", open->sync(), false},
      {"opening", fs.openRead(dir.file("source")).status(), false},
      {"creation", fs.createNew(dir.file("other"), 0644).status(), false},
      {"new folder", fs.makeNewDirectory(dir.file("folder"), 0755), false},
      {"rename", fs.renameNoReplace(dir.file("source"), dir.file("renamed")), false},
      {"folder flush", fs.syncFolder(dir.path()), false},
      {"close", open->close(), true},
      {"stat", fs.stat(dir.file("source")).status(), true},
      {"file removal", fs.removeFile(dir.file("written")), true},
      {"folder removal", fs.removeDirectory(dir.file("made")), true},
  };
  for (const auto& c : cases) {
    if (c.goesOn) {
      EXPECT_TRUE(c.outcome.ok()) << c.operation << ": " << c.outcome.message();
    } else {
      EXPECT_EQ(c.outcome.message(), "interrupted") << c.operation;
      EXPECT_EQ(c.outcome.kind(), ErrorKind::kInterrupted) << c.operation;
    }
  }
  // The source is still there, so the request is why the copy is refused, and no part of a target
  // may be left.
  EXPECT_FALSE(fs.copyWholeFile(dir.file("source"), dir.file("copy")));
  EXPECT_FALSE(statPath(dir.file("copy")).ok());
  EXPECT_FALSE(statPath(dir.file("written")).ok());
  EXPECT_FALSE(statPath(dir.file("made")).ok());
  stop = false;
}

}  // namespace
}  // namespace patcher::platform
