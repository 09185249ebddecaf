/*
 * Checks the writers that turn patch streams into sectors of an output track, and the input checks
 * that refuse a bad list or stream. Each writer walks its list of LBAs or runs in order and takes
 * the next stream block for each sector, so the tests pair LBAs with block numbers and compare
 * whole sectors read back from the file. Fill bytes that differ from block to block show which
 * block landed where. The check functions are also called directly, without a track, to compare
 * their messages.
 */
#include "patcher/patch/sector_writers.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "patcher/platform/file.h"
#include "tests/support/temp_dir.h"

namespace patcher::patch {
namespace {

using sector::kRawSectorSize;
using sector::kUserDataSize;
using Bytes = std::vector<uint8_t>;

// `blocks` blocks of `size` bytes, block i filled with the byte `seed + i`.
Bytes blocks(size_t count, size_t size, uint8_t seed) {
  Bytes out;
  // The fill byte is cut to 8 bits; blocks(3, size, 0x10) gives blocks of 0x10, 0x11 and 0x12.
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), size, static_cast<uint8_t>(seed + i));
  return out;
}

// The expected sector depends on the LBA as well as the data, because a Mode 1 header holds the
// sector's own address. The right data written under the wrong LBA therefore fails the comparison.
Bytes sectorFor(int64_t lba, const Bytes& userData) {
  Bytes sector(kRawSectorSize);
  sector::buildMode1Sector(lba, userData, std::span<uint8_t, kRawSectorSize>(sector.data(), kRawSectorSize));
  return sector;
}

Bytes userBlock(const Bytes& data, size_t index) {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(index * kUserDataSize),
               data.begin() + static_cast<std::ptrdiff_t>((index + 1) * kUserDataSize));
}

// An output track of `sectors` sectors of 0xEE bytes, so untouched sectors show.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("Track1.bin");
    // Ten sectors, LBAs 0 to 9, so LBA 10 is the first one past the end.
    testing::writeFile(path_, std::string(10 * kRawSectorSize, '\xEE'));
    Result<platform::File> file = platform::File::openReadWrite(path_);
    ASSERT_TRUE(file.ok());
    track_ = std::move(file).value();
  }

  // Reads the file again by its path instead of through track_, so the tests compare what the file
  // holds and leave the handle under test alone. A sector that the file does not hold in full
  // comes back empty, which makes the comparison fail instead of reading out of range.
  Bytes sectorAt(int64_t lba) {
    const std::string all = testing::readFile(path_);
    const size_t at = static_cast<size_t>(lba) * kRawSectorSize;
    if (all.size() < at + kRawSectorSize) return {};
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                 all.begin() + static_cast<std::ptrdiff_t>(at + kRawSectorSize));
  }

  testing::TempDir dir_;
  std::string path_;
  platform::File track_;
  std::array<uint8_t, kRawSectorSize> buffer_{};
};

// Blocks go by position in the list, not by address: LBA 4 gets block 0, LBA 1 block 1, then LBA 4
// again block 2, so it ends filled with 0x12.
TEST_F(WriterTest, ChangedSectorsTakeStreamBlocksInListOrder) {
  const Bytes stream = blocks(3, kUserDataSize, 0x10);
  const std::vector<int64_t> lbas = {4, 1, 4};  // a later entry for the same LBA wins
  ASSERT_TRUE(writeChangedSectors(track_, lbas, stream, buffer_).ok());
  EXPECT_EQ(sectorAt(1), sectorFor(1, userBlock(stream, 1)));
  EXPECT_EQ(sectorAt(4), sectorFor(4, userBlock(stream, 2)));
  EXPECT_EQ(sectorAt(0), Bytes(kRawSectorSize, 0xEE));
}

// The runs use 2 + 0 + 3 = 5 delta blocks in sequence, while the base index returns to 0 at each
// run. LBA 6, the first of the third run, so pairs delta block 2 with base block 0.
TEST_F(WriterTest, DeltaBaseRestartsWithEachRunWhileStreamRunsOn) {
  const Bytes base = blocks(3, kUserDataSize, 0x40);
  Bytes delta = blocks(5, kUserDataSize, 0x01);
  std::fill(delta.begin() + 2 * kUserDataSize, delta.begin() + 3 * kUserDataSize, 0);  // all-zero block
  const std::vector<SectorRun> runs = {{1, 2}, {5, 0}, {6, 3}};
  ASSERT_TRUE(writeDeltaRuns(track_, runs, delta, base, buffer_).ok());

  struct Expect { int64_t lba; size_t deltaBlock; size_t baseBlock; } expected[] = {
      {1, 0, 0}, {2, 1, 1}, {6, 2, 0}, {7, 3, 1}, {8, 4, 2}};
  for (const Expect& e : expected) {
    Bytes userData = userBlock(delta, e.deltaBlock);
    const Bytes baseBlock = userBlock(base, e.baseBlock);
    // User data is delta XOR base: LBA 1 gets 0x01 ^ 0x40 = 0x41 and LBA 7 gets 0x04 ^ 0x41 =
    // 0x45.
    for (size_t b = 0; b < kUserDataSize; ++b) userData[b] ^= baseBlock[b];
    EXPECT_EQ(sectorAt(e.lba), sectorFor(e.lba, userData)) << "LBA " << e.lba;
  }
  // The zero delta block rebuilds base block 0 inside a sector made for LBA 6.
  EXPECT_EQ(sectorAt(6), sectorFor(6, userBlock(base, 0)));
  // The run of no sectors at LBA 5 writes nothing and uses up no delta block.
  EXPECT_EQ(sectorAt(5), Bytes(kRawSectorSize, 0xEE));
}

// Runs need not be sorted or start at the old end: the first leaves a gap at LBA 10, and the
// second goes back to overwrite LBA 9, the last sector of the original ten.
TEST_F(WriterTest, AppendedRunsExtendTheTrack) {
  const Bytes stream = blocks(3, kUserDataSize, 0x70);
  const std::vector<SectorRun> runs = {{11, 2}, {9, 1}};
  ASSERT_TRUE(writeAppendedRuns(track_, runs, stream, buffer_).ok());
  EXPECT_EQ(sectorAt(11), sectorFor(11, userBlock(stream, 0)));
  EXPECT_EQ(sectorAt(12), sectorFor(12, userBlock(stream, 1)));
  EXPECT_EQ(sectorAt(9), sectorFor(9, userBlock(stream, 2)));
  EXPECT_EQ(sectorAt(10), Bytes(kRawSectorSize, 0));  // the gap the write left
}

// These stream blocks are whole 2352-byte sectors and are stored as they come, with no sync,
// header or EDC built around them; hence no sector buffer is passed.
TEST_F(WriterTest, RawSectorsAreWrittenUnchanged) {
  const Bytes stream = blocks(2, kRawSectorSize, 0xA0);
  const std::vector<int64_t> lbas = {3, 0};
  ASSERT_TRUE(writeRawSectors(track_, lbas, stream).ok());
  EXPECT_EQ(sectorAt(3), Bytes(kRawSectorSize, 0xA0));
  EXPECT_EQ(sectorAt(0), Bytes(kRawSectorSize, 0xA1));
}

// The expected text is the file write's own error, so the input checks let a negative address
// through and the writers hand the write's status back unchanged.
TEST_F(WriterTest, NegativeAddressIsRefusedByTheWrite) {
  const Bytes stream = blocks(1, kUserDataSize, 0);
  const Bytes raw = blocks(1, kRawSectorSize, 0);
  const std::vector<int64_t> lbas = {-1};
  const std::vector<SectorRun> runs = {{-3, 1}};
  const std::string refused = "writeat " + path_ + ": negative offset";
  EXPECT_EQ(writeChangedSectors(track_, lbas, stream, buffer_).message(), refused);
  EXPECT_EQ(writeAppendedRuns(track_, runs, stream, buffer_).message(), refused);
  EXPECT_EQ(writeDeltaRuns(track_, runs, stream, stream, buffer_).message(), refused);
  EXPECT_EQ(writeRawSectors(track_, lbas, raw).message(), refused);
}

// Every call wants two blocks and is one short; for the delta run it is the base that is short, as
// its delta has both.
TEST_F(WriterTest, ShortInputIsRefusedBeforeAnyWrite) {
  const Bytes oneBlock = blocks(1, kUserDataSize, 0x33);
  const std::vector<int64_t> twoLBAs = {0, 1};
  const std::vector<SectorRun> longRun = {{0, 2}};
  EXPECT_FALSE(writeChangedSectors(track_, twoLBAs, oneBlock, buffer_).ok());
  EXPECT_FALSE(writeAppendedRuns(track_, longRun, oneBlock, buffer_).ok());
  EXPECT_FALSE(writeDeltaRuns(track_, longRun, blocks(2, kUserDataSize, 0), oneBlock, buffer_).ok());
  EXPECT_FALSE(writeRawSectors(track_, twoLBAs, blocks(1, kRawSectorSize, 0)).ok());
  // Block 0 was there for LBA 0, so an untouched sector shows that the whole list is checked
  // before the first write.
  EXPECT_EQ(sectorAt(0), Bytes(kRawSectorSize, 0xEE));
}

TEST(WriterInputChecks, RefusalsNameTheListAndStream) {
  const Bytes oneBlock = blocks(1, kUserDataSize, 0);
  const std::vector<int64_t> twoLBAs = {0, 1};
  // This sector's start offset fits in int64_t, but its end is 833 bytes past the maximum, so the
  // address is out of range.
  const std::vector<int64_t> hugeLBA = {INT64_MAX / 2352};
  const std::vector<SectorRun> twoSectors = {{0, 2}};
  const std::vector<SectorRun> negative = {{0, -1}};
  // The first sector of this run fits and the later ones do not. The stream is also four blocks
  // short, yet the expected message is about addresses, so that check has to come first.
  const std::vector<SectorRun> overflowing = {{INT64_MAX / 2352 - 1, 5}};
  struct Case {
    Status status;
    const char* message;
  } cases[] = {
      {checkChangedSectors(twoLBAs, oneBlock, "changed_lbas", 0),
       "changed_lbas needs 2 blocks of 2048 bytes, but stream 0 holds only 2048 bytes"},
      {checkRawSectors(twoLBAs, blocks(1, kRawSectorSize, 0), "raw_override_lbas", 5),
       "raw_override_lbas needs 2 blocks of 2352 bytes, but stream 5 holds only 2352 bytes"},
      {checkAppendedRuns(twoSectors, oneBlock, "other_runs", 4),
       "other_runs needs 2 blocks of 2048 bytes, but stream 4 holds only 2048 bytes"},
      {checkDeltaRuns(twoSectors, blocks(2, kUserDataSize, 0), oneBlock, "chr_files", 2, "chr"),
       "run 0 of chr_files has 2 sectors, more than the chr base holds (1)"},
      {checkDeltaRuns(negative, oneBlock, oneBlock, "w_files", 3, "w"),
       "negative sector count -1 in run 0 of w_files"},
      {checkChangedSectors(hugeLBA, oneBlock, "changed_lbas", 0),
       "sector address 3921501716349819 in changed_lbas is out of range"},
      {checkAppendedRuns(overflowing, oneBlock, "other_runs", 4),
       "sector addresses of run 0 of other_runs are out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status.message(), c.message);
  // Empty lists are valid even with an empty stream and an empty base.
  EXPECT_TRUE(checkDeltaRuns({}, {}, {}, "prg_files", 1, "prg").ok());
}

}  // namespace
}  // namespace patcher::patch
