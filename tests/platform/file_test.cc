/*
 * Exercises the file layer on real files in a temporary folder, with a closing check of the
 * SHA-256 code against known digests. Each file test makes its own TempDir, acts through File or
 * the path functions, and then confirms the result by another route, such as
 * test_support::readFile or statPath. Errors are compared in full where the text is the program's
 * own, but only up to the path where the system supplies the cause.
 */
#include "patcher/platform/file.h"
#include "patcher/platform/system_files.h"

#include <gtest/gtest.h>

#include <vector>

#include "patcher/platform/paths.h"
#include "patcher/platform/sha256.h"
#include "tests/support/temp_dir.h"

namespace patcher::platform {
namespace {

using test_support::TempDir;

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FileTest, MissingFileErrorNamesOperationAndPath) {
  TempDir dir;
  const std::string path = dir.file("missing.bin");
  Result<File> file = File::openRead(path);
  ASSERT_FALSE(file.ok());
  // rfind with position 0 can match only at the start, so this tests for a prefix. The cause after
  // it is the system's and differs between platforms.
  EXPECT_EQ(file.status().message().rfind("open " + path + ": ", 0), 0u) << file.status().message();
}

// Only regular files are opened for reading; what each kind of entry is,
// with and without following a link.
TEST(FileTest, OnlyRegularFilesAreRead) {
  TempDir dir;
  test_support::writeFile(dir.file("file"), "x");
#ifdef _WIN32
  const std::string device = "\\\\.\\NUL";
#else
  const std::string device = "/dev/null";
#endif
  const struct {
    std::string path;
    bool isDirectory;
    bool isRegular;
    std::string openError;  // "" when it opens
  } cases[] = {
      {dir.file("file"), false, true, ""},
      {device, false, false, "open " + device + ": a device, pipe or socket, not a file"},
      {dir.path(), true, false, "open " + dir.path() + ": "},  // the system's own cause
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // None of the entries is a link, so following links or not must give the same answer.
    for (const Result<FileInfo>& info : {statPath(c.path), lstatPath(c.path)}) {
      ASSERT_TRUE(info.ok()) << info.status().message();
      EXPECT_EQ(info->isDirectory, c.isDirectory);
      EXPECT_EQ(info->isRegular, c.isRegular);
    }
    Result<File> file = File::openRead(c.path);
    if (c.openError.empty()) {
      EXPECT_TRUE(file.ok()) << file.status().message();
    } else {
      ASSERT_FALSE(file.ok());
      // Compared as a prefix so that one check serves both the full device message and the
      // folder's, whose ending is left open.
      EXPECT_EQ(file.status().message().rfind(c.openError, 0), 0u) << file.status().message();
    }
  }
}

// The first read takes all ten bytes and still lacks six, hence "unexpected EOF". The second
// starts at the end and gets nothing, hence plain "EOF". An empty buffer succeeds even there.
TEST(FileTest, ReadFullTellsEmptyFromShortFile) {
  TempDir dir;
  test_support::writeFile(dir.file("ten"), "0123456789");
  Result<File> file = File::openRead(dir.file("ten"));
  ASSERT_TRUE(file.ok());
  std::vector<uint8_t> sixteen(16);
  EXPECT_EQ(file->readFull(sixteen).message(), "unexpected EOF");
  EXPECT_EQ(file->readFull(sixteen).message(), "EOF");
  EXPECT_TRUE(file->readFull({}).ok());
}

TEST(FileTest, PositionedIoBeyondFourGiBOnSparseFile) {
  TempDir dir;
  const std::string path = dir.file("sparse.bin");
  Result<File> file = File::create(path, 0666);
  ASSERT_TRUE(file.ok()) << file.status().message();
  const int64_t farOffset = (int64_t{5} << 30) + 2352 * 7;  // past every 32-bit boundary
  // Setting the size first makes a file of over 5 GiB without writing its data; on file systems
  // with sparse files it takes little disk space. The data then lands 4096 bytes before the end.
  ASSERT_TRUE(file->setSize(farOffset + 4096).ok());
  const std::vector<uint8_t> sector = bytes("sector far away");
  ASSERT_TRUE(file->writeAt(sector, farOffset).ok());

  std::vector<uint8_t> back(sector.size());
  ASSERT_TRUE(file->readAt(back, farOffset).ok());
  EXPECT_EQ(back, sector);

  std::vector<uint8_t> pastEnd(8192);
  // 4096 of the 8192 bytes exist here, yet readAt says "EOF", unlike readFull, which tells a
  // partial read from an empty one.
  EXPECT_EQ(file->readAt(pastEnd, farOffset).message(), "EOF");
  EXPECT_EQ(file->readAt(back, -1).message(), "readat " + path + ": negative offset");
  std::vector<uint8_t> none;
  // The offset is checked even when there is nothing to read.
  EXPECT_EQ(file->readAt(none, -1).message(), "readat " + path + ": negative offset");
  EXPECT_EQ(file->writeAt(sector, -2352).message(), "writeat " + path + ": negative offset");
  EXPECT_TRUE(file->close().ok());

  Result<FileInfo> info = statPath(path);
  ASSERT_TRUE(info.ok());
  // Neither the short write inside the file nor the refused one at a negative offset has changed
  // the size.
  EXPECT_EQ(info->size, farOffset + 4096);
}

TEST(FileTest, NonAsciiPathRoundTrip) {
  TempDir dir;
  const std::string folder = dir.file("镜像 Ünïcode");
  // Makes both missing levels, the folder and "sub", in one call.
  ASSERT_TRUE(makeDirectories(paths::native::join(folder, "sub"), 0755).ok());
  const std::string path = paths::native::join(folder, "sub/トラック 1.bin");
  const std::vector<uint8_t> data = bytes("payload");
  ASSERT_TRUE(writeWholeFile(path, data, 0644).ok());

  EXPECT_EQ(test_support::readFile(path), "payload");
  DirectoryListing listing = listDirectory(paths::native::join(folder, "sub"));
  ASSERT_TRUE(listing.status.ok()) << listing.status.message();
  // Exactly one entry, so the listing must leave out "." and "..".
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "トラック 1.bin");
  // The info is optional, so it has to be checked before the lines below use it.
  ASSERT_TRUE(listing.entries[0].info.has_value());
  EXPECT_EQ(listing.entries[0].info->size, 7);
  EXPECT_FALSE(listing.entries[0].info->isDirectory);
  Result<FileInfo> info = statPath(path);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->size, 7);
}

TEST(FileTest, CreateTruncatesAndCloseReportsOk) {
  TempDir dir;
  const std::string path = dir.file("t.bin");
  test_support::writeFile(path, "a much longer old content");
  // Without truncation only the first three bytes would change, leaving "newuch longer old
  // content".
  ASSERT_TRUE(writeWholeFile(path, bytes("new"), 0644).ok());
  EXPECT_EQ(test_support::readFile(path), "new");
}

// The write-back hint changes neither the file nor its position, and the
// file can still be written and flushed after it.
TEST(FileTest, StartingTheWriteBackLeavesTheFileAsItIs) {
  TempDir dir;
  const std::string path = dir.file("t.bin");
  Result<File> file = File::create(path, 0644);
  ASSERT_TRUE(file.ok()) << file.status().message();
  ASSERT_TRUE(file->write(bytes("abc")).ok());
  file->startWriteBack();
  // Lands after "abc" only if the hint left the position at 3. The positioned write then replaces
  // the first byte, which gives "Xbcdef".
  ASSERT_TRUE(file->write(bytes("def")).ok());
  ASSERT_TRUE(file->writeAt(bytes("X"), 0).ok());
  file->startWriteBack();
  EXPECT_TRUE(file->sync().ok());
  EXPECT_TRUE(file->close().ok());
  EXPECT_EQ(test_support::readFile(path), "Xbcdef");
}

// The operations that never replace a file: whatever had the name before
// keeps it, and its content.
TEST(FileTest, NewFilesAndRenamesNeverReplace) {
  TempDir dir;
  const std::string kept = dir.file("kept"), moved = dir.file("moved"), fresh = dir.file("fresh");
  test_support::writeFile(kept, "kept");
  test_support::writeFile(moved, "moved");

  Result<File> again = File::createNew(kept, 0644);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.status().message().rfind("open " + kept + ": ", 0), 0u)
      << again.status().message();
  // The error names the source, although the obstacle is the existing target.
  Status s = renameNoReplace(moved, kept);
  EXPECT_EQ(s.message().rfind("rename " + moved + ": ", 0), 0u) << s.message();
  EXPECT_EQ(test_support::readFile(kept), "kept");
  EXPECT_EQ(test_support::readFile(moved), "moved");

  EXPECT_TRUE(renameNoReplace(moved, fresh).ok());
  EXPECT_EQ(test_support::readFile(fresh), "moved");
  EXPECT_FALSE(statPath(moved).ok());
  // The rename has freed this name, so createNew now accepts it. This shows that the refusal above
  // came from the existing file.
  Result<File> created = File::createNew(moved, 0644);
  ASSERT_TRUE(created.ok()) << created.status().message();
  // Closed before the removal below, since Windows can refuse to remove a file that is still open.
  EXPECT_TRUE(created->close().ok());
  EXPECT_EQ(statPath(moved)->size, 0);

  EXPECT_TRUE(removeFile(moved).ok());
  EXPECT_FALSE(statPath(moved).ok());
  // Removing a missing file is an error, not a silent success.
  s = removeFile(moved);
  EXPECT_EQ(s.message().rfind("remove " + moved + ": ", 0), 0u) << s.message();
}

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    std::string hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : cases) {
    Sha256 digest;
    // For the first case this passes no bytes at all, and the digest must still be that of the
    // empty message.
    digest.update(bytes(c.input));
    std::string hex;
    const Result<std::array<uint8_t, 32>> finished = digest.finish();
    ASSERT_TRUE(finished.ok()) << finished.status().message();
    for (uint8_t b : finished.value()) {
      // High four bits first, to match the usual notation: the byte 0xe3 becomes "e3".
      hex += "0123456789abcdef"[b >> 4];
      hex += "0123456789abcdef"[b & 15];
    }
    EXPECT_EQ(hex, c.hex) << c.input;
  }
}

}  // namespace
}  // namespace patcher::platform
