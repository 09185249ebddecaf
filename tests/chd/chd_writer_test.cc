// The CHD writer: every file it writes reads back through the program's own
// reader to the image it was given, whatever the thread count; and, with
// Debian's chdman as the independent judge, verifies, extracts to the same
// image and lists the same tracks as chdman's own createcd of that image.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "patcher/chd/chd_file.h"
#include "patcher/chd/chd_writer.h"
#include "patcher/platform/paths.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/chd_images.h"
#include "tools/fixture/reference_sector.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher {
namespace {

using paths::native::join;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

constexpr size_t kFrame = 2352;

struct DiscCase {
  const char* name;
  fixture::TwoTrackImage image;
  int pregap;                               // frames of Track 2's stored pregap
  std::vector<std::string> codecsExpected;  // what chdman's info -v must list among the hunks
};

std::string frames(size_t count, char fill) { return std::string(count * kFrame, fill); }

std::string mode1Sectors(int64_t first, int64_t count, uint64_t seed, bool compressible) {
  std::string track;
  for (int64_t lba = first; lba < first + count; ++lba) {
    const std::string user =
        compressible
            ? std::string(fixture::kUserDataSize, static_cast<char>('A' + lba % 7))
            : fixture::arbitraryBytes(fixture::kUserDataSize, seed + static_cast<uint64_t>(lba));
    track += fixture::referenceMode1Sector(lba, user);
  }
  return track;
}

// Words drawn from a small vocabulary: text whose bytes are neither uniform
// nor constant.
std::string text(size_t count, uint64_t seed) {
  static const char* const kWords[] = {"the ", "hero ",   "opens ", "a ",     "door ",
                                       "to ",  "castle ", "and ",   "finds ", "gold ",
                                       "in ",  "dark ",   "hall. "};
  std::string out;
  while (out.size() < count) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    out += kWords[(seed >> 33) % std::size(kWords)];
  }
  out.resize(count);
  return out;
}

std::string cue(int pregap) {
  char text[256];
  std::snprintf(text, sizeof text,
                "FILE \"Track 1.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                "FILE \"Track 2.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n%s    INDEX 01 00:00:%02d\r\n",
                pregap > 0 ? "    INDEX 00 00:00:00\r\n" : "", pregap);
  return text;
}

// Each codec path of the writer, on discs of a few hunks of 8 frames.
std::vector<DiscCase> discCases() {
  std::vector<DiscCase> cases;
  // Regenerable and damaged Mode 1 sectors, repeated all-zero hunks, padding,
  // an audio track with a stored pregap.
  cases.push_back({"reader image", fixture::chdReaderImage(), 10, {"CD LZMA", "Copy from self"}});
  // Hunks of data only, then hunks of audio only (a tone that FLAC takes).
  {
    fixture::TwoTrackImage image = fixture::chdReaderImage();
    image.track1 = mode1Sectors(0, 16, 1, true);
    image.track2 = frames(2, '\0') + image.track2.substr(10 * kFrame, 14 * kFrame);
    image.cue = cue(2);
    cases.push_back({"data hunks and audio hunks", image, 2, {"CD LZMA", "CD FLAC"}});
  }
  // Hunks of random frames with a few frames of text among them: LZMA wins
  // them, as it does in chdman's file.
  {
    fixture::TwoTrackImage image = fixture::chdReaderImage();
    image.track1.clear();
    for (int64_t lba = 0; lba < 24; ++lba) {
      const std::string user =
          lba % 4 == 3
              ? text(fixture::kUserDataSize, static_cast<uint64_t>(lba))
              : fixture::arbitraryBytes(fixture::kUserDataSize, static_cast<uint64_t>(lba));
      image.track1 += fixture::referenceMode1Sector(lba, user);
    }
    image.track2 = frames(2, '\0') + image.track2.substr(10 * kFrame, 14 * kFrame);
    image.cue = cue(2);
    cases.push_back({"random frames and text frames", image, 2, {"CD LZMA"}});
  }
  // Sector data that no codec shrinks: only the zero subcode still saves
  // bytes, so deflate's stored blocks win. 13 + 7 frames leave the last hunk
  // half full after the 4-frame padding.
  {
    fixture::TwoTrackImage image;
    image.track1 = fixture::arbitraryBytes(13 * kFrame, 5);
    image.track2 = fixture::arbitraryBytes(7 * kFrame, 6);
    image.cue = cue(0);
    cases.push_back({"incompressible hunks, last hunk partial", image, 0, {"CD Deflate"}});
  }
  return cases;
}

Status writeImage(const std::string& path, const fixture::TwoTrackImage& image, int pregap,
                  unsigned threads) {
  auto reader = [](const std::string& bytes) {
    return [&bytes](int64_t offset, std::span<uint8_t> out) {
      if (offset < 0 || static_cast<size_t>(offset) + out.size() > bytes.size()) {
        return Status::error("EOF");
      }
      std::memcpy(out.data(), bytes.data() + offset, out.size());
      return Status();
    };
  };
  const chd::CdTrackImage tracks[] = {
      {"MODE1_RAW", static_cast<int64_t>(image.track1.size() / kFrame), 0, reader(image.track1)},
      {"AUDIO", static_cast<int64_t>(image.track2.size() / kFrame), pregap, reader(image.track2)},
  };
  return chd::writeCdChd(path, tracks, threads);
}

Result<std::vector<std::string>> readBack(const std::string& path) {
  Result<std::unique_ptr<chd::ChdFile>> chd = chd::ChdFile::open(path);
  if (!chd.ok()) return chd.status();
  std::vector<std::string> tracks;
  for (const chd::CdTrack& track : (*chd)->tracks()) {
    std::string bytes(static_cast<size_t>(track.byteCount()), '\0');
    Status s =
        (*chd)->readTrack(track, 0, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
    if (!s.ok()) return s;
    tracks.push_back(std::move(bytes));
  }
  return tracks;
}

TEST(ChdWriter, ReadsBackToTheImageWithAnyThreadCount) {
  for (const DiscCase& disc : discCases()) {
    SCOPED_TRACE(disc.name);
    TempDir dir;
    std::string first;
    for (unsigned threads : {1u, 2u, 3u}) {
      const std::string path = join(dir.path(), std::to_string(threads) + ".chd");
      Status s = writeImage(path, disc.image, disc.pregap, threads);
      ASSERT_TRUE(s.ok()) << s.message();
      Result<std::vector<std::string>> tracks = readBack(path);
      ASSERT_TRUE(tracks.ok()) << tracks.status().message();
      ASSERT_EQ(tracks->size(), 2u);
      EXPECT_TRUE((*tracks)[0] == disc.image.track1);
      EXPECT_TRUE((*tracks)[1] == disc.image.track2);
      if (threads == 1) first = readFile(path);
      EXPECT_TRUE(readFile(path) == first) << "differs from one thread's file: " << threads;
    }
  }
}

TEST(ChdWriter, RecordsTheTrackListWithThePregap) {
  TempDir dir;
  const std::string path = join(dir.path(), "disc.chd");
  ASSERT_TRUE(writeImage(path, fixture::chdReaderImage(), 10, 0).ok());
  Result<std::vector<chd::CdTrack>> tracks = chd::readCdTrackList(path);
  ASSERT_TRUE(tracks.ok()) << tracks.status().message();
  ASSERT_EQ(tracks->size(), 2u);
  EXPECT_EQ((*tracks)[0].type, "MODE1_RAW");
  EXPECT_EQ((*tracks)[0].frames, 70);
  EXPECT_EQ((*tracks)[1].type, "AUDIO");
  EXPECT_EQ((*tracks)[1].frames, 29);
  EXPECT_EQ((*tracks)[1].pregap, 10);
  EXPECT_TRUE((*tracks)[1].pregapStored);
  EXPECT_EQ((*tracks)[1].firstFrame, 72);
}

TEST(ChdWriter, NeverReplacesAFile) {
  TempDir dir;
  const std::string path = join(dir.path(), "disc.chd");
  writeFile(path, "keep");
  Status s = writeImage(path, fixture::chdReaderImage(), 10, 1);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(readFile(path), "keep");
}

TEST(ChdWriter, PassesOnATrackReadError) {
  TempDir dir;
  const chd::CdTrackImage tracks[] = {
      {"MODE1_RAW", 20, 0,
       [](int64_t offset, std::span<uint8_t>) {
         return offset >= 8 * 2352 ? Status::error("read Track 1.bin: I/O error") : Status();
       }},
  };
  Status s = chd::writeCdChd(join(dir.path(), "disc.chd"), tracks, 2);
  EXPECT_EQ(s.message(), "read Track 1.bin: I/O error");
}

#ifdef PATCHER_CHDMAN
// The end-to-end tests' disc as chdman 0.251 compressed it
// (tests/data/chd/disc.chd, all hunks deflate): the writer's file is the same
// byte for byte. Linux only, where zlib is the same build as chdman's.
TEST(ChdWriter, WritesTheSameFileAsChdmanForTheTestDisc) {
  TempDir dir;
  const std::string path = join(dir.path(), "disc.chd");
  ASSERT_TRUE(writeImage(path, fixture::chdDiscImage(), 2, 0).ok());
  EXPECT_TRUE(readFile(path) == readFile(join(join(PATCHER_TEST_DATA_DIR, "chd"), "disc.chd")));
}

// chdman's own verdicts, one image at a time.
TEST(ChdWriter, ChdmanVerifiesExtractsAndListsTheSameTracks) {
  for (const DiscCase& disc : discCases()) {
    SCOPED_TRACE(disc.name);
    TempDir dir;
    const std::string ours = join(dir.path(), "ours.chd");
    ASSERT_TRUE(writeImage(ours, disc.image, disc.pregap, 0).ok());

    test_support::ChildResult verify =
        test_support::runChild(PATCHER_CHDMAN, {"verify", "-i", ours});
    EXPECT_EQ(verify.exitCode, 0) << verify.stdoutBytes << verify.stderrBytes;

    const std::string bin = join(dir.path(), "back.bin");
    test_support::ChildResult extract = test_support::runChild(
        PATCHER_CHDMAN, {"extractcd", "-i", ours, "-o", join(dir.path(), "back.cue"), "-ob", bin});
    ASSERT_EQ(extract.exitCode, 0) << extract.stderrBytes;
    EXPECT_TRUE(readFile(bin) == disc.image.track1 + disc.image.track2);

    writeFile(join(dir.path(), "Track 1.bin"), disc.image.track1);
    writeFile(join(dir.path(), "Track 2.bin"), disc.image.track2);
    writeFile(join(dir.path(), "disc.cue"), disc.image.cue);
    const std::string theirs = join(dir.path(), "theirs.chd");
    test_support::ChildResult create = test_support::runChild(
        PATCHER_CHDMAN, {"createcd", "-i", join(dir.path(), "disc.cue"), "-o", theirs});
    ASSERT_EQ(create.exitCode, 0) << create.stderrBytes;
    // chdman 0.251 cannot open some files that its own createcd writes
    // ("Decompression error"), so their track lists and sizes come from the
    // file's bytes: the metadata texts and the header's compressors, logical
    // size, hunk and unit sizes.
    auto layout = [](const std::string& file) {
      std::string text = file.substr(16, 24) + file.substr(56, 8) + "\n";
      for (size_t at = file.find("TRACK:"); at != std::string::npos;
           at = file.find("TRACK:", at + 1)) {
        text += file.substr(at, file.find('\0', at) - at) + "\n";
      }
      return text;
    };
    EXPECT_EQ(layout(readFile(ours)), layout(readFile(theirs)));
    // The codecs the writer leaves out where they cannot win cost no more
    // than half a percent.
    EXPECT_LE(readFile(ours).size(), readFile(theirs).size() * 1005 / 1000);
    test_support::ChildResult ourInfo =
        test_support::runChild(PATCHER_CHDMAN, {"info", "-v", "-i", ours});
    ASSERT_EQ(ourInfo.exitCode, 0) << ourInfo.stderrBytes;
    EXPECT_NE(ourInfo.stdoutBytes.find("TRACK:2 TYPE:AUDIO"), std::string::npos);
    for (const std::string& codec : disc.codecsExpected) {
      EXPECT_NE(ourInfo.stdoutBytes.find(codec), std::string::npos) << codec << " in\n"
                                                                    << ourInfo.stdoutBytes;
    }
  }
}
#endif

}  // namespace
}  // namespace patcher
