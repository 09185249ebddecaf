/*
 * Checks the hashing and copying of whole files against real files in a temporary folder. Each
 * test has its own TempDir, writes its inputs there, calls sha256File or copyFile, and compares
 * the outcome with known digests or with the bytes read back. The error tests fix the start of the
 * message, the operation and then the path, and leave the wording after the colon open. A copy has
 * to create its destination: a file already there is an error and keeps its content.
 */
#include "patcher/fileops/fileops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace patcher::fileops {
namespace {

using test_support::TempDir;

// Large enough to take several reads of either buffer; no run of it repeats
// at a buffer boundary.
std::string patternText(size_t size) {
  std::string text(size, '\0');
  // The values repeat every 251 bytes, because 251 is prime and does not divide 31. No power of
  // two is a multiple of 251, so losing or doubling a block of such a size shifts the pattern. The
  // first bytes are 7, 38 and 69.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 31 + 7) % 251);
  return text;
}

std::filesystem::path fsPath(const std::string& utf8) {
  // Going through u8string makes path take the bytes as UTF-8; given a plain std::string, Windows
  // would read them in its narrow code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST(Sha256FileTest, DigestsAndCounts) {
  struct Case {
    const char* name;
    std::string contents;
    const char* hexDigest;
  };
  // The last text has 2,621,453 bytes, an odd number, so a buffer of even size ends with a partly
  // filled read.
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"several buffers", patternText((5 << 20) / 2 + 13),
       "55ef55c60290a9119e4c4d3fb4a80fee9f72343a7ad0121d8570e89899368ad9"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    test_support::writeFile(path, c.contents);
    Result<FileDigest> digest = sha256File(path);
    ASSERT_TRUE(digest.ok()) << digest.status().message();
    EXPECT_EQ(digest->hexDigest, c.hexDigest);
    EXPECT_EQ(digest->byteCount, static_cast<int64_t>(c.contents.size()));
  }
}

TEST(Sha256FileTest, ErrorsNameOperationAndPath) {
  TempDir dir;
  const std::string missing = dir.file("Track 1.bin");
  Result<FileDigest> digest = sha256File(missing);
  ASSERT_FALSE(digest.ok());
  EXPECT_TRUE(startsWith(digest.status().message(), "open " + missing + ": "))
      << digest.status().message();

  // A folder opens on some systems and fails at the first read on others.
  Result<FileDigest> folder = sha256File(dir.path());
  ASSERT_FALSE(folder.ok());
  const std::string& message = folder.status().message();
  EXPECT_TRUE(startsWith(message, "open " + dir.path() + ": ") ||
              startsWith(message, "read " + dir.path() + ": "))
      << message;
}

TEST(CopyFileTest, DestinationHoldsExactlyTheSource) {
  struct Case {
    const char* name;
    std::string source;
    // nullopt means no file at the destination, which is not the same as an empty one.
    std::optional<std::string> oldDestination;
  };
  const Case cases[] = {
      {"empty source", "", std::nullopt},
      {"empty source, a file there already", "", std::string("old content")},
      {"shorter source, a longer file there already", "new", patternText(70000)},
      {"several buffers", patternText((5 << 20) * 2 + 7), std::nullopt},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = dir.file(std::string(c.name) + ".src");
    const std::string dst = dir.file(std::string(c.name) + ".dst");
    test_support::writeFile(src, c.source);
    if (c.oldDestination) test_support::writeFile(dst, *c.oldDestination);
    Status copied = copyFile(src, dst);
    // What is there already (another run's output) is never replaced.
    const std::string expected = c.oldDestination ? *c.oldDestination : c.source;
    if (c.oldDestination) {
      EXPECT_EQ(copied.message().rfind("open " + dst + ": ", 0), 0u) << copied.message();
    } else {
      ASSERT_TRUE(copied.ok()) << copied.message();
    }
    EXPECT_EQ(std::filesystem::file_size(fsPath(dst)), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch in the 10 MiB case does not print both texts.
    EXPECT_TRUE(test_support::readFile(dst) == expected);
  }
}

TEST(CopyFileTest, NewCopyIsAnOrdinaryWritableFile) {
  TempDir dir;
  // A file made the ordinary way gets 0666 narrowed by the umask, or on
  // Windows a plain writable file: the copy must look the same.
  const std::string ordinary = dir.file("ordinary");
  test_support::writeFile(ordinary, "x");
  const std::string src = dir.file("src");
  test_support::writeFile(src, "track");
  // With a read-only source, a copy that took over the source's permissions would differ from the
  // ordinary file.
  std::filesystem::permissions(fsPath(src), std::filesystem::perms::owner_read);
  const std::string dst = dir.file("dst");
  ASSERT_TRUE(copyFile(src, dst).ok());
  EXPECT_EQ(std::filesystem::status(fsPath(dst)).permissions(),
            std::filesystem::status(fsPath(ordinary)).permissions());
  // Windows does not delete read-only files, so write permission comes back before dir goes out of
  // scope.
  std::filesystem::permissions(fsPath(src), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST(CopyFileTest, ErrorsNameOperationAndPath) {
  TempDir dir;
  const std::string missing = dir.file("missing.bin");
  const std::string dst = dir.file("Track2.bin");
  Status noSource = copyFile(missing, dst);
  EXPECT_TRUE(startsWith(noSource.message(), "open " + missing + ": ")) << noSource.message();
  // An empty file left behind here would make a later copy to the same place fail, as existing
  // destinations are refused.
  EXPECT_FALSE(std::filesystem::exists(fsPath(dst)));

  const std::string src = dir.file("src");
  test_support::writeFile(src, "data");
  const std::string unreachable = dir.file("no such folder") + "/Track1.bin";
  Status noFolder = copyFile(src, unreachable);
  EXPECT_TRUE(startsWith(noFolder.message(), "open " + unreachable + ": ")) << noFolder.message();
}

}  // namespace
}  // namespace patcher::fileops
