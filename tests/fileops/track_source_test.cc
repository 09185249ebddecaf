// Tracks held as byte ranges of one file (a merged dump), as sectors stored
// with their subchannel, and inside an ECM file: the digest, the copy and
// positioned reads see exactly the track. The expected digests come from the
// fixture's own SHA-256, the stored forms from the fixture's own writers.
#include "patcher/fileops/track_excerpts.h"
#include "patcher/fileops/track_source.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "patcher/ecm/ecm_decoder.h"
#include "patcher/fileops/ecm_source.h"
#include "patcher/fileops/overlap.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/ecm_writer.h"
#include "tools/fixture/sha256.h"
#include "tools/fixture/subchannel_images.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher::fileops {
namespace {

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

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
    const std::string part =
        content.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.length));
    const TrackLocation track = TrackLocation::fileRange(merged, c.offset, c.length);

    Result<FileDigest> digest = sha256Track(track);
    ASSERT_TRUE(digest.ok()) << digest.status().message();
    EXPECT_EQ(digest->byteCount, c.length);
    EXPECT_EQ(digest->hexDigest, fixture::sha256Hex(part));

    const std::string copy = dir.file("copy.bin");
    std::filesystem::remove(copy);  // a copy never replaces a file
    Status copied = copyTrack(track, copy);
    ASSERT_TRUE(copied.ok()) << copied.message();
    EXPECT_TRUE(readFile(copy) == part);
  }
}

TEST(FileRangeTrack, PositionedReadsStayInsideTheRange) {
  TempDir dir;
  const std::string merged = dir.file("merged.bin");
  writeFile(merged, "0123456789abcdef");
  Result<std::unique_ptr<TrackSource>> source =
      TrackSource::open(TrackLocation::fileRange(merged, 4, 8));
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
  EXPECT_EQ(sha256Track(TrackLocation::fileRange(missing, 0, 1))
                .status()
                .message()
                .rfind("open " + missing + ": ", 0),
            0u);
}

// A track read whole (digest and copy) and in pieces at given offsets must
// give `expected`; reads past its end give "EOF".
void expectTrackHolds(const TrackLocation& track, const std::string& expected, TempDir& dir) {
  Result<FileDigest> digest = sha256Track(track);
  ASSERT_TRUE(digest.ok()) << digest.status().message();
  EXPECT_EQ(digest->byteCount, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(digest->hexDigest, fixture::sha256Hex(expected));
  const std::string copy = dir.file("copy.bin");
  std::filesystem::remove(copy);  // a copy never replaces a file
  Status copied = copyTrack(track, copy);
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_TRUE(readFile(copy) == expected);

  Result<std::unique_ptr<TrackSource>> source = TrackSource::open(track);
  ASSERT_TRUE(source.ok()) << source.status().message();
  const int64_t size = static_cast<int64_t>(expected.size());
  // Forward, backward (an ECM source starts again), across sector joins.
  const std::pair<int64_t, int64_t> pieces[] = {{size / 2, 3000}, {1, 2351},           {2351, 2},
                                                {0, size},        {size - 5000, 5000}, {size, 0}};
  for (const auto& [offset, length] : pieces) {
    if (offset < 0 || offset + length > size) continue;
    std::vector<uint8_t> buffer(static_cast<size_t>(length));
    Status s = (*source)->readAt(buffer, offset);
    ASSERT_TRUE(s.ok()) << offset << ": " << s.message();
    EXPECT_TRUE(std::string(buffer.begin(), buffer.end()) ==
                expected.substr(static_cast<size_t>(offset), static_cast<size_t>(length)))
        << "at " << offset;
  }
  std::vector<uint8_t> one(1);
  EXPECT_EQ((*source)->readAt(one, size).message(), "EOF");
  EXPECT_EQ((*source)->readAt(one, -1).message(), "readat " + track.path + ": negative offset");
}

// Two tracks of whole sectors, the second short, as the small test discs have.
struct TwoTracks {
  std::string track1 = fixture::arbitraryBytes(600 * 2352, 21);  // more than a read block
  std::string track2 = fixture::arbitraryBytes(3 * 2352, 22);
  int64_t size1() const { return static_cast<int64_t>(track1.size()); }
  int64_t size2() const { return static_cast<int64_t>(track2.size()); }
};

TEST(SubchannelTrack, TheSubchannelIsPassedOver) {
  const TwoTracks tracks;
  TempDir dir;
  const std::string disc = dir.file("disc.img");
  writeFile(disc, fixture::withSubchannel(tracks.track1 + tracks.track2, 5));
  const std::string one = dir.file("Track 2.img");
  writeFile(one, fixture::withSubchannel(tracks.track2, 6));
  {
    SCOPED_TRACE("track 1 of a whole disc");
    expectTrackHolds(TrackLocation::subchannelRange(disc, 0, tracks.size1()), tracks.track1, dir);
  }
  {
    SCOPED_TRACE("track 2 of a whole disc");
    expectTrackHolds(TrackLocation::subchannelRange(disc, tracks.size1(), tracks.size2()),
                     tracks.track2, dir);
  }
  {
    SCOPED_TRACE("a file of one track");
    expectTrackHolds(TrackLocation::subchannelRange(one, 0, tracks.size2()), tracks.track2, dir);
  }
}

TEST(SubchannelTrack, FileShorterThanTheTrackIsAnError) {
  const TwoTracks tracks;
  TempDir dir;
  const std::string image = dir.file("Track 2.img");
  std::string stored = fixture::withSubchannel(tracks.track2, 6);
  stored.resize(stored.size() - 96 - 1);  // the last sector one byte short
  writeFile(image, stored);
  const TrackLocation track = TrackLocation::subchannelRange(image, 0, tracks.size2());
  EXPECT_EQ(sha256Track(track).status().message(), "EOF");
  EXPECT_FALSE(copyTrack(track, dir.file("copy.bin")).ok());
}

TEST(EcmTrack, DecodedWhileRead) {
  const TwoTracks tracks;
  TempDir dir;
  const std::string merged = dir.file("disc.bin.ecm");
  writeFile(merged, fixture::ecmImage(tracks.track1 + tracks.track2));
  const std::string one = dir.file("Track 2.bin.ecm");
  writeFile(one, fixture::ecmImage(tracks.track2));
  {
    SCOPED_TRACE("track 1 of a merged ECM");
    expectTrackHolds(TrackLocation::inEcm(merged, 0, tracks.size1()), tracks.track1, dir);
  }
  {
    SCOPED_TRACE("track 2 of a merged ECM");
    expectTrackHolds(TrackLocation::inEcm(merged, tracks.size1(), tracks.size2()), tracks.track2,
                     dir);
  }
  {
    SCOPED_TRACE("an ECM of one track");
    expectTrackHolds(TrackLocation::inEcm(one, 0, tracks.size2()), tracks.track2, dir);
  }
  Result<int64_t> size = ecmDecodedSize(merged, platform::systemFileSystem(), INT64_MAX);
  ASSERT_TRUE(size.ok()) << size.status().message();
  EXPECT_EQ(*size, tracks.size1() + tracks.size2());
}

TEST(EcmTrack, FaultsNameTheFile) {
  const TwoTracks tracks;
  TempDir dir;
  const std::string path = dir.file("Track 2.bin.ecm");
  const std::string good = fixture::ecmImage(tracks.track2);
  struct Case {
    const char* what;
    std::string stored;
    std::string error;  // of the digest, which reads the track to its end
  };
  std::string badChecksum = good;
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  std::string damagedData = good;
  damagedData[100] = static_cast<char>(damagedData[100] ^ 1);
  const Case cases[] = {
      {"the checksum does not match", badChecksum, path + ": " + patcher::ecm::kChecksumMismatch},
      {"a data byte changed", damagedData, path + ": " + patcher::ecm::kChecksumMismatch},
      {"cut before the end mark", good.substr(0, good.size() - 10),
       path + ": " + patcher::ecm::kEndsEarly},
      {"no signature", "ECX" + good.substr(3), path + ": " + patcher::ecm::kNoSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path, c.stored);
    EXPECT_EQ(sha256Track(TrackLocation::inEcm(path, 0, tracks.size2())).status().message(),
              c.error);
  }
  const std::string missing = dir.file("missing.ecm");
  EXPECT_EQ(ecmDecodedSize(missing, platform::systemFileSystem(), INT64_MAX)
                .status()
                .message()
                .rfind("stat " + missing + ": ", 0),
            0u);
}

// Blocks are consumed in the order read, and the error is the one that the
// reads and consumptions taken in turn would meet first.
TEST(ReadOverlapped, ConsumesInOrderAndStopsAtTheFirstError) {
  const struct {
    int failingRead;     // the block whose read fails; -1: none, 5 blocks then the end
    int failingConsume;  // the block whose consumption fails; -1: none
    const char* error;   // "" for success
    int consumed;        // blocks consumed, the failing one included
  } cases[] = {
      {-1, -1, "", 5},        {2, -1, "read 2", 2}, {-1, 3, "consume 3", 4},
      {2, 1, "consume 1", 2}, {2, 2, "read 2", 2},  {0, -1, "read 0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failingRead) + " " + std::to_string(c.failingConsume));
    std::vector<uint8_t> first(8), second(8);
    int reads = 0;
    std::vector<uint8_t> seen;
    int consumed = 0;
    const Status s = readOverlapped(
        first, second,
        [&](std::span<uint8_t> block) -> Result<size_t> {
          const int n = reads++;
          if (n == c.failingRead) return Status::error("read " + std::to_string(n));
          if (n == 5) return size_t{0};
          for (size_t i = 0; i < 3; ++i) block[i] = static_cast<uint8_t>(n * 3 + i);
          return size_t{3};
        },
        [&](std::span<const uint8_t> block) {
          const int n = consumed++;
          if (n == c.failingConsume) return Status::error("consume " + std::to_string(n));
          seen.insert(seen.end(), block.begin(), block.end());
          return Status();
        });
    EXPECT_EQ(s.message(), c.error);
    EXPECT_EQ(consumed, c.consumed);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i) << i;
  }
}

// The ranges a digest keeps: only those inside the track and the budget, and
// only once every byte of them has passed, whatever the pieces it passes in.
TEST(TrackExcerpts, KeptRangesServeOnlyWholeReadsInside) {
  std::vector<uint8_t> track(10000);
  for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<uint8_t>(i * 7 + 1);
  const int64_t size = static_cast<int64_t>(track.size());
  TrackExcerpts excerpts;
  excerpts.want(100, 50, size);
  excerpts.want(9990, 10, size);                                  // up to the end
  excerpts.want(9990, 11, size);                                  // past the end: not kept
  excerpts.want(-1, 10, size);                                    // not kept
  excerpts.want(0, 0, size);                                      // not kept
  excerpts.want(5000, TrackExcerpts::kBudget, int64_t{1} << 40);  // past the budget: not kept
  for (const size_t piece : {size_t{1}, size_t{33}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    TrackExcerpts kept = excerpts;
    std::vector<uint8_t> out(10);
    EXPECT_FALSE(kept.readAt(out, 100));  // nothing seen yet
    for (size_t at = 0; at < track.size(); at += piece) {
      const size_t n = std::min(piece, track.size() - at);
      kept.see(static_cast<int64_t>(at), std::span<const uint8_t>(track).subspan(at, n));
      if (at + n < 150 && at + n > 100) {
        EXPECT_FALSE(kept.readAt(out, 100));  // half seen
      }
    }
    const struct {
      int64_t offset;
      size_t length;
      bool served;
    } reads[] = {
        {100, 50, true},  {120, 10, true},  {140, 10, true},  {141, 10, false}, {99, 2, false},
        {9990, 10, true}, {9995, 6, false}, {5000, 1, false}, {0, 1, false},    {149, 0, true},
    };
    for (const auto& r : reads) {
      std::vector<uint8_t> buffer(r.length);
      ASSERT_EQ(kept.readAt(buffer, r.offset), r.served) << r.offset << " " << r.length;
      if (r.served) {
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), track.begin() + r.offset)) << r.offset;
      }
    }
  }
}

TEST(TrackExcerpts, KeptWhereReadingAgainCostsAPass) {
  EXPECT_FALSE(TrackExcerpts::worthKeeping(TrackLocation::wholeFile("t.bin")));
  EXPECT_FALSE(TrackExcerpts::worthKeeping(TrackLocation::fileRange("d.bin", 0, 10)));
  EXPECT_TRUE(TrackExcerpts::worthKeeping(TrackLocation::inEcm("t.bin.ecm", 0, 10)));
  EXPECT_TRUE(
      TrackExcerpts::worthKeeping(TrackLocation::wholeFile("d.zip").inArchiveMember("t.bin", 0)));
}

}  // namespace
}  // namespace patcher::fileops
