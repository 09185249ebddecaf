// The .7z header reader and the LZMA2 chunk walk on archives that 7-Zip
// made (make_archives.sh), whole and broken by hand: every member where
// the loose files say (sizes, and CRCs by the .xz code's own CRC-32), the
// blocks where the encoder reset its dictionary, and each broken header
// refused with its cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "patcher/archive/lzma2_blocks.h"
#include "patcher/archive/seven_zip_layout.h"
#include "patcher/platform/paths.h"
#include "patcher/xz/crc32.h"
#include "tests/support/temp_dir.h"

namespace patcher::archive {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kFixtures = PATCHER_ARCHIVE_FIXTURES;

Bytes fixtureBytes(const std::string& relative) {
  const std::string text = test_support::readFile(paths::native::join(kFixtures, relative));
  return Bytes(text.begin(), text.end());
}

// An archive held in memory, so that a test can change single bytes and hand the result to the
// readers without writing a file. It owns its bytes.
class MemoryInput final : public ArchiveInput {
 public:
  explicit MemoryInput(Bytes bytes) : bytes_(std::move(bytes)) {}
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
  // Reads short at the end: with 10 bytes held, offset 8 and a buffer of 5, it gives 2. An offset
  // that is negative or at the end gives 0, not an error.
  Result<size_t> readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0 || offset >= size()) return size_t{0};
    const size_t n = std::min(buffer.size(), bytes_.size() - static_cast<size_t>(offset));
    // With nothing to copy the buffer's pointer may be null, which memcpy does not allow even for
    // a length of 0.
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  Bytes bytes_;
};

// Little-endian, built from the highest byte down: 01 02 followed by six zeros gives 0x0201, or
// 513. The caller must leave eight bytes from `at` on.
uint64_t le64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (size_t i = 8; i-- > 0;) v = (v << 8) | b[at + i];
  return v;
}
void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The start header's CRC and the next header's made right for what they cover.
void fixCrcs(Bytes& archive) {
  // The start header is 32 bytes long. The next header's offset, counted from the end of those 32,
  // is at 12, its size at 20 and its CRC at 28; the CRC at 8 covers bytes 12 to 31.
  const size_t start = 32 + static_cast<size_t>(le64(archive, 12));
  const size_t size = static_cast<size_t>(le64(archive, 20));
  // An edit may have moved the next header out of the file, as the case that sets byte 19 does.
  // There are then no bytes to sum, and its old CRC stays.
  if (start + size <= archive.size()) {
    putLe32(archive, 28, xz::crc32(std::span<const uint8_t>(archive).subspan(start, size)));
  }
  // Must come last: the range it covers includes the CRC just written at 28.
  putLe32(archive, 8, xz::crc32(std::span<const uint8_t>(archive).subspan(12, 20)));
}
// The first place of `pattern` in the (plain) next header.
size_t inHeader(const Bytes& archive, const Bytes& pattern) {
  // Starts at the next header so that equal bytes in the packed data before it cannot match. A
  // packed header would not show the pattern at all, hence the archive with a plain one.
  const auto from = archive.begin() + 32 + static_cast<std::ptrdiff_t>(le64(archive, 12));
  const auto at = std::search(from, archive.end(), pattern.begin(), pattern.end());
  EXPECT_NE(at, archive.end());
  return static_cast<size_t>(at - archive.begin());
}

TEST(SevenZipLayout, MembersAndBlocksWhereTheLooseFilesSay) {
  const Bytes track1 = fixtureBytes("layouts/split/Track 1.bin");
  const Bytes track2 = fixtureBytes("layouts/split/Track 2.bin");
  const struct {
    const char* archive;
    size_t blocks;  // of 32 KiB, the last one shorter; one for a stream written on one thread
  } cases[] = {
      {"cases/7z_split/disc.7z", 1},
      {"cases/7z_blocks/disc.7z", 6},
      {"cases/7z_plain_header/disc.7z", 6},  // its header not packed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    MemoryInput input(fixtureBytes(c.archive));
    Result<SevenZipLayout> layout = readSevenZipLayout(input);
    ASSERT_TRUE(layout.ok()) << layout.status().message();
    ASSERT_EQ(layout->members.size(), 2u);
    ASSERT_EQ(layout->folders.size(), 1u);
    const SevenZipFolder& folder = layout->folders[0];
    ASSERT_EQ(folder.coders.size(), 1u);
    EXPECT_EQ(folder.coders[0].method, Bytes{0x21});
    // The archive is solid: one folder unpacks to both tracks, back to back.
    EXPECT_EQ(folder.unpackSize, track1.size() + track2.size());
    const Bytes* loose[] = {&track1, &track2};
    const char* names[] = {"Track 1.bin", "Track 2.bin"};
    // Where a member begins in the folder's unpacked bytes: Track 1 at 0, Track 2 at Track 1's
    // size.
    uint64_t offset = 0;
    for (size_t m = 0; m < 2; ++m) {
      const SevenZipMember& member = layout->members[m];
      EXPECT_EQ(member.name, names[m]);
      EXPECT_EQ(member.size, loose[m]->size());
      EXPECT_EQ(member.folder, 0);
      EXPECT_EQ(member.offset, offset);
      EXPECT_EQ(member.crc, xz::crc32(*loose[m]));
      offset += member.size;
    }
    Result<std::vector<Lzma2Block>> blocks =
        lzma2Blocks(input, folder.packOffset, folder.packSize, folder.unpackSize);
    ASSERT_TRUE(blocks.ok()) << blocks.status().message();
    ASSERT_EQ(blocks->size(), c.blocks);
    int64_t packAt = folder.packOffset;
    for (size_t b = 0; b < blocks->size(); ++b) {
      const Lzma2Block& block = (*blocks)[b];
      EXPECT_EQ(block.packOffset, packAt);
      // Holds for the single block as well, at 0. With six blocks the last one begins at 5 x 32768
      // = 163,840.
      EXPECT_EQ(block.unpackOffset, b * 32768);
      packAt += block.packSize;
    }
    // The stream's end marker is the one byte after the last block.
    EXPECT_EQ(blocks->back().packOffset + blocks->back().packSize + 1,
              folder.packOffset + folder.packSize);
    // The last block may be shorter than 32 KiB, so its end is checked against the folder's size.
    EXPECT_EQ(blocks->back().unpackOffset + blocks->back().unpackSize, folder.unpackSize);
  }
}

TEST(SevenZipLayout, BrokenHeadersAreRefusedWithTheirCause) {
  const Bytes plain = fixtureBytes("cases/7z_plain_header/disc.7z");
  using Edit = std::function<void(Bytes&)>;
  const struct {
    const char* what;
    Edit edit;  // on the archive with a plain header; the CRCs made right again after it
    // True where the edit must get past the CRC checks to reach the parser; false where a check
    // made earlier, or the CRC itself, is what should refuse.
    bool fixCrcs;
    const char* error;
  } cases[] = {
      {"another signature", [](Bytes& a) { a[0] ^= 1; }, false, "7z header: not a 7z archive"},
      {"the start header's CRC wrong", [](Bytes& a) { a[12] ^= 1; }, false,
       "7z header: start header CRC"},
      {"the next header's CRC wrong", [](Bytes& a) { a[a.size() - 3] ^= 1; }, false,
       "7z header: next header CRC"},
      {"cut short", [](Bytes& a) { a.resize(a.size() / 2); }, false,
       "7z header: next header out of bounds"},
      {"the next header past the end", [](Bytes& a) { a[19] = 0x7F; }, true,
       "7z header: next header out of bounds"},
      {"a file count larger than the header",
       [](Bytes& a) {
         // The count was 2. 0x7F is the largest number this format stores in one byte, so the
         // header keeps its length and claims 127 files.
         a[inHeader(a, {0x05, 0x02, 0x11}) + 1] = 0x7F;
       },
       true, "7z header: a count larger than the header"},
      {"three files named in the room of two",
       [](Bytes& a) {
         // Three is small enough to pass the check on the count, so the reader goes on to the
         // names and runs out of them at the third.
         a[inHeader(a, {0x05, 0x02, 0x11}) + 1] = 0x03;
       },
       true, "7z header: files: ends early"},
      {"a name of a lone surrogate",
       [](Bytes& a) {
         // 0x31 is 49, the size of the names: one byte, then two names of 11 characters and a
         // terminator, 24 bytes each in UTF-16. Adding 3 leads to the "T" of the first.
         const size_t name = inHeader(a, {0x11, 0x31, 0x00, 0x54, 0x00}) + 3;
         a[name] = 0x00;
         // Together with the byte before, the little-endian unit 0xDC00: a low surrogate with no
         // high one ahead of it.
         a[name + 1] = 0xDC;
       },
       true, "7z header: files: a name that is not UTF-16"},
      {"alternative coder methods",
       [](Bytes& a) {
         // 0xA1 is 0x21 with the top bit set, in the coder's flag byte and not in the method
         // number after it.
         a[inHeader(a, {0x01, 0x21, 0x21, 0x01}) + 1] = 0xA1;
       },
       true, "7z header: alternative coder methods"},
      {"a member larger than its folder",
       [](Bytes& a) {
         // The low bits of this first byte are the size's highest part, so going from 0xC2 to 0xC3
         // adds 65,536. The member is then at least 196,608 bytes, while six blocks of 32 KiB hold
         // no more than that for both tracks.
         a[inHeader(a, {0x08, 0x0D, 0x02, 0x09, 0xC2}) + 4] = 0xC3;
       },
       true, "7z header: stream size out of bounds"},
      {"the files' list under another property",
       [](Bytes& a) {
         // The streams are still described, but the reader no longer meets the number that
         // announces the list of files.
         a[inHeader(a, {0x00, 0x05, 0x02}) + 1] = 0x13;
       },
       true, "7z header: streams without files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = plain;
    c.edit(archive);
    // After the edit, since the sums must cover the changed bytes.
    if (c.fixCrcs) fixCrcs(archive);
    MemoryInput input(std::move(archive));
    Result<SevenZipLayout> layout = readSevenZipLayout(input);
    ASSERT_FALSE(layout.ok());
    EXPECT_EQ(layout.status().message(), c.error);
    EXPECT_EQ(layout.status().kind(), ErrorKind::kFormat);
  }
}

TEST(Lzma2Blocks, BrokenChunksAreRefusedWithTheirCause) {
  const Bytes blocks = fixtureBytes("cases/7z_blocks/disc.7z");
  MemoryInput whole(blocks);
  // Taken from the whole archive. The cases change packed data and not the header, so these
  // offsets and sizes stay right for them.
  const SevenZipFolder folder = readSevenZipLayout(whole).value().folders.at(0);
  constexpr size_t kSecondBlock = 32 + 28615;  // where 7z_blocks's second block begins
  const struct {
    const char* what;
    size_t at;      // the byte changed
    // 0xA0 begins an LZMA chunk that resets the state but keeps the dictionary; 0x00 is the end
    // marker.
    uint8_t value;  // what it becomes
    // The early end is made by this size alone: that case writes back the byte already there and
    // gives the walk 1000 bytes less.
    int64_t packSize;
    const char* error;
  } cases[] = {
      {"a control byte no chunk has", kSecondBlock, 0x05, folder.packSize,
       "LZMA2 chunks: control byte 5"},
      {"a first chunk that keeps a dictionary", 32, 0xA0, folder.packSize,
       "LZMA2 chunks: the stream does not begin with a dictionary reset"},
      {"the stream ended early", 32 + 28614, blocks[32 + 28614], folder.packSize - 1000,
       "LZMA2 chunks: a chunk past the stream's end"},
      {"an end marker before the end", kSecondBlock, 0x00, folder.packSize,
       "LZMA2 chunks: bytes after the end of the stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = blocks;
    // No CRC needs to be made right, because the walk is called directly and does not go through
    // the header reader.
    archive[c.at] = c.value;
    MemoryInput input(std::move(archive));
    Result<std::vector<Lzma2Block>> walked =
        lzma2Blocks(input, folder.packOffset, c.packSize, folder.unpackSize);
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.status().message(), c.error);
  }
}

}  // namespace
}  // namespace patcher::archive
