// Tracks held as byte ranges of one file (a merged dump): the digest, the
// copy and positioned reads see exactly the range. The expected digests come
// from the fixture's own SHA-256.
#include "patcher/fileops/track_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/fixture/sha256.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher::fileops {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

struct RangeCase {
  const char* what;
  size_t fileBytes;
  int64_t offset;
  int64_t length;
};

TEST(FileRangeTrack, DigestAndCopySeeOnlyTheRange) {
  const RangeCase cases[] = {
      {"the first part of a merged file", 3 * 2352 + 100, 0, 3 * 2352},
      {"the second part, to the end", 3 * 2352 + 100, 3 * 2352, 100},
      {"an odd range in the middle", 10000, 1, 9998},
      {"an empty range", 10, 10, 0},
      // Longer than the copy buffer, at an odd offset: the kernel's copy and
      // the buffered rest must join up.
      {"several MiB from an odd offset", (size_t{9} << 20) + 5, 12345, (int64_t{9} << 20) - 12345},
  };
  TempDir dir;
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = fixture::arbitraryBytes(c.fileBytes, c.fileBytes);
    const std::string merged = dir.file("merged.bin");
    writeFile(merged, content);
    const std::string part = content.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.length));
    const TrackLocation track = TrackLocation::fileRange(merged, c.offset, c.length);

    Result<FileDigest> digest = sha256Track(track);
    ASSERT_TRUE(digest.ok()) << digest.status().message();
    EXPECT_EQ(digest->byteCount, c.length);
    EXPECT_EQ(digest->hexDigest, fixture::sha256Hex(part));

    const std::string copy = dir.file("copy.bin");
    Status copied = copyTrack(track, copy);
    ASSERT_TRUE(copied.ok()) << copied.message();
    EXPECT_TRUE(readFile(copy) == part);
  }
}

TEST(FileRangeTrack, PositionedReadsStayInsideTheRange) {
  TempDir dir;
  const std::string merged = dir.file("merged.bin");
  writeFile(merged, "0123456789abcdef");
  Result<std::unique_ptr<TrackSource>> source = TrackSource::open(TrackLocation::fileRange(merged, 4, 8));
  ASSERT_TRUE(source.ok()) << source.status().message();
  std::vector<uint8_t> buffer(3);
  ASSERT_TRUE((*source)->readAt(buffer, 5).ok());
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "9ab");
  EXPECT_EQ((*source)->readAt(buffer, 6).message(), "EOF");  // would pass the range's end
  EXPECT_EQ((*source)->readAt(buffer, -1).message(), "readat " + merged + ": negative offset");
}

TEST(FileRangeTrack, FileShorterThanTheRangeIsAnError) {
  TempDir dir;
  const std::string merged = dir.file("merged.bin");
  writeFile(merged, "0123456789");
  EXPECT_FALSE(sha256Track(TrackLocation::fileRange(merged, 4, 10)).ok());
  EXPECT_FALSE(copyTrack(TrackLocation::fileRange(merged, 4, 10), dir.file("copy.bin")).ok());
  const std::string missing = dir.file("missing.bin");
  EXPECT_EQ(sha256Track(TrackLocation::fileRange(missing, 0, 1)).status().message().rfind("open " + missing + ": ", 0), 0u);
}

}  // namespace
}  // namespace patcher::fileops
