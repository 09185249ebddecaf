// The CHD reader: chdman's files read back byte for byte with every codec,
// and damaged files refused with the error that names the damage.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "patcher/chd/chd_file.h"
#include "patcher/chd/chd_writer.h"
#include "patcher/chd/crc16.h"
#include "patcher/fileops/track_source.h"
#include "patcher/platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/chd_images.h"
#include "tools/fixture/reference_sector.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher {
namespace {

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

std::string dataFile(const std::string& name) {
  return paths::native::join(paths::native::join(PATCHER_TEST_DATA_DIR, "chd"), name);
}

// Built once, on the first call, and kept until the program ends, so the comparisons in different
// tests share one copy and the returned reference stays valid.
const fixture::TwoTrackImage& readerImage() {
  static const fixture::TwoTrackImage image = fixture::chdReaderImage();
  return image;
}

// Every track's bytes, read in pieces of `piece` bytes at increasing offsets,
// the hunks decoded ahead by `threads`.
Result<std::vector<std::string>> readTracks(const std::string& path, size_t piece,
                                            unsigned threads = chd::ChdFile::kOnePerCore) {
  // An error from opening or from a read goes back unchanged, so callers see the reader's own
  // message whichever step refused the file.
  Result<std::unique_ptr<chd::ChdFile>> chd =
      chd::ChdFile::open(path, platform::systemFileSystem(), threads);
  if (!chd.ok()) return chd.status();
  std::vector<std::string> tracks;
  for (const chd::CdTrack& track : (*chd)->tracks()) {
    std::string bytes(static_cast<size_t>(track.byteCount()), '\0');
    // The step must not be zero, or the loop would not advance. The last piece is cut to what
    // remains: 70 frames of 2352 bytes are 164640 bytes, which pieces of 7063 bytes cover in 23
    // full reads and one of 2191.
    for (size_t offset = 0; offset < bytes.size(); offset += piece) {
      const size_t n = std::min(piece, bytes.size() - offset);
      // Offsets count from the start of the track, not of the disc, so the loop starts again at 0
      // for the second track.
      Status s = (*chd)->readTrack(
          track, static_cast<int64_t>(offset),
          std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()) + offset, n));
      if (!s.ok()) return s;
    }
    tracks.push_back(std::move(bytes));
  }
  return tracks;
}

TEST(ChdReader, ReadsChdmanFilesBackWithEveryCodec) {
  const char* const files[] = {"reader_default.chd", "reader_cdlz.chd", "reader_cdzl.chd",
                               "reader_cdfl.chd", "reader_none.chd"};
  // Pieces that cross frames and hunks at odd places, and one of a whole track.
  const size_t pieces[] = {1 << 20, 2352 * 3 + 7, 1001};
  for (const char* file : files) {
    for (size_t piece : pieces) {
      SCOPED_TRACE(std::string(file) + ", pieces of " + std::to_string(piece));
      Result<std::vector<std::string>> tracks = readTracks(dataFile(file), piece);
      ASSERT_TRUE(tracks.ok()) << tracks.status().message();
      ASSERT_EQ(tracks->size(), 2u);
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both operands on a mismatch,
      // here whole tracks of binary data.
      EXPECT_TRUE((*tracks)[0] == readerImage().track1);
      EXPECT_TRUE((*tracks)[1] == readerImage().track2);  // audio in .bin byte order
    }
  }
}

TEST(ChdReader, ListsTheTracksAfterTheirPadding) {
  Result<std::vector<chd::CdTrack>> tracks = chd::readCdTrackList(dataFile("reader_default.chd"));
  ASSERT_TRUE(tracks.ok()) << tracks.status().message();
  ASSERT_EQ(tracks->size(), 2u);
  const chd::CdTrack& data = (*tracks)[0];
  const chd::CdTrack& audio = (*tracks)[1];
  EXPECT_EQ(data.type, "MODE1_RAW");
  EXPECT_EQ(data.frames, 70);
  EXPECT_EQ(data.firstFrame, 0);
  EXPECT_EQ(audio.type, "AUDIO");
  EXPECT_EQ(audio.frames, 29);  // the stored pregap included
  EXPECT_EQ(audio.pregap, 10);
  EXPECT_TRUE(audio.pregapStored);
  EXPECT_EQ(audio.firstFrame, 72);  // 70 frames padded to a multiple of 4
}

TEST(ChdReader, TrackSourceReadsCopiesAndRefusesPastTheEnd) {
  TempDir dir;
  // Track numbers count from 1 here, so 2 names the track that the list holds at index 1.
  const fileops::TrackLocation audio =
      fileops::TrackLocation::inChd(dataFile("reader_cdfl.chd"), 2);
  ASSERT_TRUE(fileops::copyTrack(audio, dir.file("copy.bin")).ok());
  EXPECT_TRUE(readFile(dir.file("copy.bin")) == readerImage().track2);

  Result<std::unique_ptr<fileops::TrackSource>> source = fileops::TrackSource::open(audio);
  ASSERT_TRUE(source.ok()) << source.status().message();
  std::vector<uint8_t> buffer(100);
  const int64_t size = static_cast<int64_t>(readerImage().track2.size());
  // The end of the track is exact: with 29 frames it holds 68208 bytes, so 100 bytes at 68108
  // reach the last byte and succeed, while the same read at 68109 would need one byte more and
  // gives EOF.
  EXPECT_TRUE((*source)->readAt(buffer, size - 100).ok());
  EXPECT_EQ((*source)->readAt(buffer, size - 99).message(), "EOF");
  // An empty read is still checked against the end: it asks for no bytes, but its offset lies one
  // past the size.
  EXPECT_EQ((*source)->readAt(std::span(buffer).first(0), size + 1).message(), "EOF");
  // A negative offset is told apart from the end of the track, with a message that names the file,
  // where the plain EOF does not.
  EXPECT_EQ((*source)->readAt(buffer, -1).message(),
            "readat " + dataFile("reader_cdfl.chd") + ": negative offset");

  Result<std::unique_ptr<fileops::TrackSource>> none =
      fileops::TrackSource::open(fileops::TrackLocation::inChd(dataFile("reader_cdfl.chd"), 3));
  EXPECT_EQ(none.status().message(), dataFile("reader_cdfl.chd") + ": CHD has no track 3");
}

// --- Damaged files ------------------------------------------------------------

uint64_t bigEndian(const std::string& bytes, size_t offset, size_t count) {
  // The first byte ends up highest: 01 02 gives 1, then 1 * 256 + 2 = 258. The cast to uint8_t
  // keeps a byte of 0x80 or more from being sign-extended over the bytes already gathered. A count
  // above 8 would shift the leading bytes out.
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

// Where the parts of a chdman file lie: the header's map offset, the map's
// first hunk offset (hunks lie between that and the map), and the metadata.
struct Layout {
  // The start of the map's 16-byte header, not of the coded entries, which follow it; hence the
  // extra 16 in the case that damages the coded map.
  size_t mapOffset;
  size_t firstHunk;
  size_t metadata;
};
Layout layoutOf(const std::string& chd) {
  // The header must be whole before this is called, since bytes 40 to 55 are read from it, and the
  // map must lie inside the string, since the first hunk's offset is taken from the map's own
  // header.
  const size_t mapOffset = static_cast<size_t>(bigEndian(chd, 40, 8));
  return Layout{mapOffset, static_cast<size_t>(bigEndian(chd, mapOffset + 4, 6)),
                static_cast<size_t>(bigEndian(chd, 48, 8))};
}

void flip(std::string& bytes, size_t offset) {
  // XOR with a nonzero mask changes the byte whatever its value, and leaves the file's length
  // alone. A second flip at the same offset would restore it.
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x21);
}

struct DamageCase {
  const char* what;
  const char* file;
  // Edits the file's bytes in memory and may also shorten them, which is how the truncated files
  // are made.
  std::function<void(std::string&)> damage;
  // Compared as a prefix, so a case can leave out the part of the message that it cannot know,
  // such as the number of the damaged hunk.
  std::string expected;  // the error after "PATH: "
};

TEST(ChdReader, RefusesDamagedFilesWithTheRightError) {
  // The fixed offsets are places in the version 5 header, whose numbers are big-endian: byte 15 is
  // the low byte of the version, 20 starts the second of four codec names, 62 belongs to the unit
  // size and 110 to the parent's SHA-1, where any nonzero byte means a parent. In the map, offset
  // 11 is the low byte of its CRC; in the metadata entry, offset 7 is the low byte of its length.
  const DamageCase cases[] = {
      {"a byte in the middle of the hunks", "reader_default.chd",
       [](std::string& c) {
         const Layout l = layoutOf(c);
         // Halfway between the first hunk and the map is sure to be hunk data, but which hunk it
         // falls in depends on how well each one compressed, so the expected text stops before the
         // number.
         flip(c, (l.firstHunk + l.mapOffset) / 2);
       },
       "CHD hunk"},
      {"the first hunk's first byte (cdlz)", "reader_cdlz.chd",
       [](std::string& c) { flip(c, layoutOf(c).firstHunk); }, "CHD hunk 0 is corrupt"},
      {"a byte inside the first hunk (cdzl)", "reader_cdzl.chd",
       [](std::string& c) { flip(c, layoutOf(c).firstHunk + 600); }, "CHD hunk 0 is corrupt"},
      {"a byte inside the first hunk (cdfl)", "reader_cdfl.chd",
       [](std::string& c) { flip(c, layoutOf(c).firstHunk + 600); }, "CHD hunk 0 is corrupt"},
      {"a byte of the coded map", "reader_default.chd",
       [](std::string& c) { flip(c, layoutOf(c).mapOffset + 16 + 3); }, "CHD hunk map is corrupt"},
      {"the map's CRC", "reader_default.chd",
       [](std::string& c) { flip(c, layoutOf(c).mapOffset + 11); }, "CHD hunk map is corrupt"},
      {"a digit of the track metadata", "reader_default.chd",
       [](std::string& c) {
         const size_t at = c.find("FRAMES:70");
         // "FRAMES:" takes 7 characters, so this is the second digit and 70 becomes 71. The text
         // still parses, and 71 frames pad to 72 just as 70 do, so the next track would still
         // start at the same frame.
         c[at + 8] = '1';
       },
       "CHD metadata is corrupt"},
      {"the metadata entry's length", "reader_default.chd",
       [](std::string& c) { flip(c, layoutOf(c).metadata + 7); }, "CHD metadata is corrupt"},
      {"the file cut before its end", "reader_default.chd",
       [](std::string& c) { c.resize(c.size() - 1); }, "CHD file is truncated"},
      {"the file cut in its hunks", "reader_cdzl.chd",
       [](std::string& c) { c.resize(layoutOf(c).firstHunk + 1000); }, "CHD file is truncated"},
      {"the file cut in its header", "reader_default.chd", [](std::string& c) { c.resize(100); },
       "CHD file is truncated"},
      {"an unknown codec", "reader_default.chd", [](std::string& c) { c.replace(20, 4, "cdzs"); },
       "CHD codec cdzs is not supported"},
      {"a parent", "reader_default.chd", [](std::string& c) { c[110] = 1; },
       "the CHD needs a parent CHD, which is not supported; use a stand-alone CHD"},
      {"version 4", "reader_default.chd", [](std::string& c) { c[15] = 4; },
       "CHD version 4 is not supported (version 5 only)"},
      {"another signature", "reader_default.chd", [](std::string& c) { c[0] = 'm'; },
       "not a CHD file"},
      {"a hard-disk image's unit size", "reader_default.chd", [](std::string& c) { c[62] = 2; },
       "CHD does not hold a CD image"},
      // Told before its codecs (lzma, zlib, huff, flac: a raw image's), which
      // are not the CD codecs either.
      {"a raw image of CD-sized units (chdman createraw)", "raw_sectors.chd", [](std::string&) {},
       "CHD is not a CD image (it holds no CD track list)"},
  };
  TempDir dir;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Read afresh for each case, so that damage does not add up and the file in the data directory
    // stays as it is.
    std::string bytes = readFile(dataFile(c.file));
    c.damage(bytes);
    const std::string path = dir.file("damaged.chd");
    writeFile(path, bytes);
    // Reads both tracks to their ends, because damage to a hunk may show when that hunk is decoded
    // and not yet when the file is opened.
    Result<std::vector<std::string>> tracks = readTracks(path, 1 << 20);
    ASSERT_FALSE(tracks.ok());
    // rfind with position 0 can match at the start alone, so this asks whether the message begins
    // with the path and the expected text.
    EXPECT_EQ(tracks.status().message().rfind(path + ": " + c.expected, 0), 0u)
        << tracks.status().message();
  }
}

// The CRC-16 of every hunk, taken eight bytes at a time, against its
// definition a bit at a time, at every length around a few of those steps and
// from every alignment; and the CCITT check value.
TEST(ChdReader, HunkCrcMatchesItsDefinition) {
  // The slow reference: it starts from 0xFFFF, takes the highest bit first with the polynomial
  // 0x1021, and returns 0xFFFF for no bytes.
  auto bitwise = [](std::span<const uint8_t> data) {
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : data) {
      crc = static_cast<uint16_t>(crc ^ (byte << 8));
      for (int bit = 0; bit < 8; ++bit) {
        // The bit about to be shifted out decides whether the polynomial is applied; the cast
        // drops what moves above 16 bits.
        crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
      }
    }
    return crc;
  };
  const std::string text = "123456789";
  EXPECT_EQ(chd::crc16({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 0x29B1);
  const std::string bytes = fixture::arbitraryBytes(64, 3);
  const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Eight starts in a row meet each alignment modulo 8, wherever the string's buffer lies. Lengths
  // run from 0 to the end of the 64 bytes, so the steps of eight are tried with every possible
  // remainder.
  for (size_t start = 0; start < 8; ++start) {
    for (size_t length = 0; start + length <= all.size(); ++length) {
      EXPECT_EQ(chd::crc16(all.subspan(start, length)), bitwise(all.subspan(start, length)))
          << "from " << start << ", " << length << " bytes";
    }
  }
}

// --- Hunks decoded ahead ---------------------------------------------------------

constexpr size_t kFrame = 2352;

// A disc of many more hunks than the reader decodes at once: Mode 1 sectors
// of repeated and of arbitrary user data in turns (cdlz and cdzl hunks), a
// run of zero frames (copies of one hunk), then audio.
const fixture::TwoTrackImage& manyHunksImage() {
  static const fixture::TwoTrackImage image = [] {
    fixture::TwoTrackImage disc;
    for (int64_t lba = 0; lba < 600; ++lba) {
      // The kind of data changes every 24 sectors: 0 to 23 repeat one letter per sector, 24 to 47
      // are arbitrary, 48 to 71 repeat again. With 8 frames to a hunk, each run fills three whole
      // hunks.
      const std::string user =
          lba / 24 % 2 == 0
              ? std::string(fixture::kUserDataSize, static_cast<char>('a' + lba % 26))
              : fixture::arbitraryBytes(fixture::kUserDataSize, static_cast<uint64_t>(lba));
      // Sectors 400 to 479 are zero throughout, without even a sync pattern or address, so they
      // are identical; a regular sector differs from its neighbours by its address. At 8 frames to
      // a hunk they fill hunks 50 to 59 exactly.
      disc.track1 += lba >= 400 && lba < 480 ? std::string(kFrame, '\0')
                                             : fixture::referenceMode1Sector(lba, user);
    }
    disc.track2 = fixture::arbitraryBytes(150 * kFrame, 7);
    return disc;
  }();
  return image;
}

std::string writeManyHunks(const TempDir& dir) {
  const fixture::TwoTrackImage& image = manyHunksImage();
  // The returned function keeps a reference to the track's string, not a copy. That holds because
  // the image is static and outlives the write.
  auto reader = [](const std::string& bytes) {
    return [&bytes](int64_t offset, std::span<uint8_t> out) {
      std::memcpy(out.data(), bytes.data() + offset, out.size());
      return Status();
    };
  };
  const chd::CdTrackImage tracks[] = {
      {"MODE1_RAW", static_cast<int64_t>(image.track1.size() / kFrame), 0, reader(image.track1)},
      {"AUDIO", static_cast<int64_t>(image.track2.size() / kFrame), 0, reader(image.track2)},
  };
  const std::string path = dir.file("many.chd");
  // EXPECT, not ASSERT, because ASSERT returns from the function without a value and this one
  // returns a string.
  EXPECT_TRUE(chd::writeCdChd(path, tracks).ok());
  return path;
}

TEST(ChdReader, ReadsTheSameWithAnyThreadCountInAnyOrder) {
  TempDir dir;
  const std::string path = writeManyHunks(dir);
  const fixture::TwoTrackImage& image = manyHunksImage();
  for (unsigned threads : {0u, 1u, 2u, 3u}) {
    // The small pieces return to the same hunk many times before moving on, while one piece of 1
    // MiB spans more than 50 hunks.
    for (size_t piece : {size_t{1001}, size_t{1} << 20}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(piece));
      Result<std::vector<std::string>> tracks = readTracks(path, piece, threads);
      ASSERT_TRUE(tracks.ok()) << tracks.status().message();
      ASSERT_EQ(tracks->size(), 2u);
      EXPECT_TRUE((*tracks)[0] == image.track1);
      EXPECT_TRUE((*tracks)[1] == image.track2);
    }
    // Reads that jump back and forth, away from the hunks decoded ahead.
    SCOPED_TRACE(std::to_string(threads) + " threads, out of order");
    // A newly opened file, so that the jumps do not start from hunks left over from the reads in
    // order.
    Result<std::unique_ptr<chd::ChdFile>> chd =
        chd::ChdFile::open(path, platform::systemFileSystem(), threads);
    ASSERT_TRUE(chd.ok()) << chd.status().message();
    const chd::CdTrack& data = (*chd)->tracks()[0];
    // Goes back and forth between distant hunks, with 300 and 301 as neighbours in one hunk, the
    // track's first and last frames, 0 and 599, and 450 from the run of zero frames.
    for (int64_t frame : {590, 3, 300, 301, 200, 599, 0, 450, 17}) {
      std::string bytes(kFrame, '\0');
      Status s = (*chd)->readTrack(data, frame * static_cast<int64_t>(kFrame),
                                   {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_TRUE(bytes == image.track1.substr(static_cast<size_t>(frame) * kFrame, kFrame))
          << "frame " << frame;
    }
  }
}

TEST(ChdReader, ReportsADamagedHunkFarAheadAsWhenReadAlone) {
  TempDir dir;
  std::string bytes = readFile(writeManyHunks(dir));
  // A byte three quarters into the hunks: past the first batches.
  const Layout layout = layoutOf(bytes);
  // Three quarters of the stored bytes, not of the hunk count: hunks that compress well take
  // little room, so the damaged hunk's number has to be read from the message.
  flip(bytes, layout.firstHunk + (layout.mapOffset - layout.firstHunk) * 3 / 4);
  const std::string path = dir.file("damaged.chd");
  writeFile(path, bytes);
  std::string first;
  for (unsigned threads : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // Small pieces bring the reader to the damaged hunk step by step, after many good reads.
    Result<std::vector<std::string>> tracks = readTracks(path, 1001, threads);
    ASSERT_FALSE(tracks.ok());
    const std::string& message = tracks.status().message();
    EXPECT_EQ(message.rfind(path + ": CHD hunk ", 0), 0u) << message;
    EXPECT_NE(message.find(" is corrupt: "), std::string::npos) << message;
    // Zero comes first in the list, so its message is the one that the other thread counts must
    // match in full, hunk number included.
    if (threads == 0) first = message;
    EXPECT_EQ(message, first);
  }
  // Hunk 16 onwards lies past the first batch of any thread count here.
  EXPECT_GE(std::stoi(first.substr(path.size() + 11)), 16) << first;
}

}  // namespace
}  // namespace patcher
