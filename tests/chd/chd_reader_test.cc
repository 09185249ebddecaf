// The CHD reader: chdman's files read back byte for byte with every codec,
// and damaged files refused with the error that names the damage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "patcher/chd/chd_file.h"
#include "patcher/fileops/track_source.h"
#include "patcher/platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/chd_images.h"

namespace patcher {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

std::string dataFile(const std::string& name) {
  return paths::native::join(paths::native::join(PATCHER_TEST_DATA_DIR, "chd"), name);
}

const fixture::TwoTrackImage& readerImage() {
  static const fixture::TwoTrackImage image = fixture::chdReaderImage();
  return image;
}

// Every track's bytes, read in pieces of `piece` bytes at increasing offsets.
Result<std::vector<std::string>> readTracks(const std::string& path, size_t piece) {
  Result<std::unique_ptr<chd::ChdFile>> chd = chd::ChdFile::open(path);
  if (!chd.ok()) return chd.status();
  std::vector<std::string> tracks;
  for (const chd::CdTrack& track : (*chd)->tracks()) {
    std::string bytes(static_cast<size_t>(track.byteCount()), '\0');
    for (size_t offset = 0; offset < bytes.size(); offset += piece) {
      const size_t n = std::min(piece, bytes.size() - offset);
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
  const fileops::TrackLocation audio =
      fileops::TrackLocation::inChd(dataFile("reader_cdfl.chd"), 2);
  ASSERT_TRUE(fileops::copyTrack(audio, dir.file("copy.bin")).ok());
  EXPECT_TRUE(readFile(dir.file("copy.bin")) == readerImage().track2);

  Result<std::unique_ptr<fileops::TrackSource>> source = fileops::TrackSource::open(audio);
  ASSERT_TRUE(source.ok()) << source.status().message();
  std::vector<uint8_t> buffer(100);
  const int64_t size = static_cast<int64_t>(readerImage().track2.size());
  EXPECT_TRUE((*source)->readAt(buffer, size - 100).ok());
  EXPECT_EQ((*source)->readAt(buffer, size - 99).message(), "EOF");
  EXPECT_EQ((*source)->readAt(std::span(buffer).first(0), size + 1).message(), "EOF");
  EXPECT_EQ((*source)->readAt(buffer, -1).message(),
            "readat " + dataFile("reader_cdfl.chd") + ": negative offset");

  Result<std::unique_ptr<fileops::TrackSource>> none =
      fileops::TrackSource::open(fileops::TrackLocation::inChd(dataFile("reader_cdfl.chd"), 3));
  EXPECT_EQ(none.status().message(), dataFile("reader_cdfl.chd") + ": CHD has no track 3");
}

// --- Damaged files ------------------------------------------------------------

uint64_t bigEndian(const std::string& bytes, size_t offset, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

// Where the parts of a chdman file lie: the header's map offset, the map's
// first hunk offset (hunks lie between that and the map), and the metadata.
struct Layout {
  size_t mapOffset;
  size_t firstHunk;
  size_t metadata;
};
Layout layoutOf(const std::string& chd) {
  const size_t mapOffset = static_cast<size_t>(bigEndian(chd, 40, 8));
  return Layout{mapOffset, static_cast<size_t>(bigEndian(chd, mapOffset + 4, 6)),
                static_cast<size_t>(bigEndian(chd, 48, 8))};
}

void flip(std::string& bytes, size_t offset) {
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x21);
}

struct DamageCase {
  const char* what;
  const char* file;
  std::function<void(std::string&)> damage;
  std::string expected;  // the error after "PATH: "
};

TEST(ChdReader, RefusesDamagedFilesWithTheRightError) {
  const DamageCase cases[] = {
      {"a byte in the middle of the hunks", "reader_default.chd",
       [](std::string& c) {
         const Layout l = layoutOf(c);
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
  };
  TempDir dir;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = readFile(dataFile(c.file));
    c.damage(bytes);
    const std::string path = dir.file("damaged.chd");
    writeFile(path, bytes);
    Result<std::vector<std::string>> tracks = readTracks(path, 1 << 20);
    ASSERT_FALSE(tracks.ok());
    EXPECT_EQ(tracks.status().message().rfind(path + ": " + c.expected, 0), 0u)
        << tracks.status().message();
  }
}

}  // namespace
}  // namespace patcher
