/*
 * Checks the path from a patch's lists to sectors on disk. A test fills a Lists, planSectorWrites
 * checks it against its streams, bases and target size, and writePlannedSectors carries the plan
 * out on a real file. The writer tests read the file back and compare whole sectors, using fill
 * bytes that show which stream and base block each came from. The refusal tests stop at the plan
 * and compare its message word for word. Addresses below zero pass the plan and fail at the write.
 */
#include "patcher/patch/sector_writers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "patcher/platform/file.h"
#include "tests/support/temp_dir.h"

namespace patcher::patch {
namespace {

using sector::kRawSectorSize;
using sector::kUserDataSize;
using Bytes = std::vector<uint8_t>;

// Ten sectors: the size of the test's output track.
constexpr int64_t kTrackSectors = 10;
// 10 * 2352 = 23520, the figure that appears in the refusal messages below.
constexpr int64_t kTrackBytes = kTrackSectors * static_cast<int64_t>(kRawSectorSize);

// `blocks` blocks of `size` bytes, block i filled with the byte `seed + i`.
Bytes blocks(size_t count, size_t size, uint8_t seed) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), size, static_cast<uint8_t>(seed + i));
  return out;
}

// The sector expected at `lba` for this user data. A Mode 1 sector carries its own address in its
// header, so the right data built for the wrong address does not compare equal.
Bytes sectorFor(int64_t lba, const Bytes& userData) {
  Bytes sector(kRawSectorSize);
  sector::buildMode1Sector(lba, userData,
                           std::span<uint8_t, kRawSectorSize>(sector.data(), kRawSectorSize));
  return sector;
}

// Block 1 is bytes 2048 to 4095. The index is not checked, so `data` must hold at least index + 1
// blocks.
Bytes userBlock(const Bytes& data, size_t index) {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(index * kUserDataSize),
               data.begin() + static_cast<std::ptrdiff_t>((index + 1) * kUserDataSize));
}

// A patch's lists with the streams and bases they are planned against; the
// target is the test track's size unless a case says otherwise.
struct Lists {
  PatchHeader header;
  std::array<Bytes, kStreamCount> streams;
  Bytes prg, chr, w;

  Lists() { header.TargetTrack1Bytes = kTrackBytes; }

  Result<SectorPlan> plan() const {
    WriterInputs inputs{{}, {prg, chr, w}};
    for (size_t i = 0; i < kStreamCount; ++i) inputs.streams[i] = streams[i];
    return planSectorWrites(header, inputs);
  }
};

// An output track of ten sectors of 0xEE bytes, so untouched sectors show.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("Track1.bin");
    test_support::writeFile(path_, std::string(kTrackSectors * kRawSectorSize, '\xEE'));
    Result<platform::File> file = platform::File::openReadWrite(path_);
    ASSERT_TRUE(file.ok());
    track_ = std::move(file).value();
  }

  // Plans and writes `lists`; the plan's refusal or the first write error.
  Status write(const Lists& lists) {
    Result<SectorPlan> plan = lists.plan();
    // A refused plan returns before the track is touched, so a caller sees one status for either
    // stage and must tell them apart by the message.
    if (!plan.ok()) return plan.status();
    return writePlannedSectors(track_, *plan, buffer_);
  }

  Bytes sectorAt(int64_t lba) {
    const std::string all = test_support::readFile(path_);
    const size_t at = static_cast<size_t>(lba) * kRawSectorSize;
    // A sector that is not wholly in the file gives an empty vector, which equals no real sector,
    // so the comparison fails instead of reading past the end.
    if (all.size() < at + kRawSectorSize) return {};
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                 all.begin() + static_cast<std::ptrdiff_t>(at + kRawSectorSize));
  }

  // Members are destroyed in reverse order, so track_ goes before dir_. Declared the other way
  // round, the folder would be removed while the file object still lives.
  test_support::TempDir dir_;
  std::string path_;
  platform::File track_;
  std::array<uint8_t, kRawSectorSize> buffer_{};
};

TEST_F(WriterTest, ChangedSectorsTakeStreamBlocksInListOrder) {
  Lists lists;
  lists.streams[ChangedSectorStream] = blocks(3, kUserDataSize, 0x10);
  lists.header.ChangedLBAs = {4, 1, 4};  // a later entry for the same LBA wins
  ASSERT_TRUE(write(lists).ok());
  // Blocks follow the order of the list, not of the addresses: entry 1 puts block 1 (0x11) at LBA
  // 1, and entry 2 puts block 2 (0x12) at LBA 4 over block 0.
  EXPECT_EQ(sectorAt(1), sectorFor(1, userBlock(lists.streams[ChangedSectorStream], 1)));
  EXPECT_EQ(sectorAt(4), sectorFor(4, userBlock(lists.streams[ChangedSectorStream], 2)));
  EXPECT_EQ(sectorAt(0), Bytes(kRawSectorSize, 0xEE));
}

TEST_F(WriterTest, DeltaBaseRestartsWithEachRunWhileStreamRunsOn) {
  Lists lists;
  lists.prg = blocks(3, kUserDataSize, 0x40);
  // The reference is to the stream inside `lists`, so the fill below changes what gets planned and
  // not a copy.
  Bytes& delta = lists.streams[PrgDeltaStream] = blocks(5, kUserDataSize, 0x01);
  std::fill(delta.begin() + 2 * kUserDataSize, delta.begin() + 3 * kUserDataSize,
            0);  // all-zero block
  // The first run takes delta blocks 0 and 1, the empty one takes none, and the third goes on with
  // blocks 2 to 4 while its base starts again at block 0.
  lists.header.PrgFiles = {{1, 2}, {5, 0}, {6, 3}};
  ASSERT_TRUE(write(lists).ok());

  struct Expect {
    int64_t lba;
    size_t deltaBlock;
    size_t baseBlock;
  } expected[] = {{1, 0, 0}, {2, 1, 1}, {6, 2, 0}, {7, 3, 1}, {8, 4, 2}};
  for (const Expect& e : expected) {
    Bytes userData = userBlock(delta, e.deltaBlock);
    const Bytes baseBlock = userBlock(lists.prg, e.baseBlock);
    // The delta is XORed with the base: LBA 7 takes delta 0x04 and base 0x41, giving user data of
    // 0x45.
    for (size_t b = 0; b < kUserDataSize; ++b) userData[b] ^= baseBlock[b];
    EXPECT_EQ(sectorAt(e.lba), sectorFor(e.lba, userData)) << "LBA " << e.lba;
  }
  // The zero delta block rebuilds base block 0 inside a sector made for LBA 6.
  EXPECT_EQ(sectorAt(6), sectorFor(6, userBlock(lists.prg, 0)));
  // LBA 5 is named only by the run of zero sectors, so it keeps the fill.
  EXPECT_EQ(sectorAt(5), Bytes(kRawSectorSize, 0xEE));
}

// Each stream and base has a bit of its own, so a mix-up shows in the result: 0x10 ^ 0x01 is 0x11,
// while the prg base with the chr stream would give 0x12.
TEST_F(WriterTest, EachDeltaListUsesItsOwnStreamAndBase) {
  Lists lists;
  lists.prg = blocks(1, kUserDataSize, 0x10);
  lists.chr = blocks(1, kUserDataSize, 0x20);
  lists.w = blocks(1, kUserDataSize, 0x40);
  lists.streams[PrgDeltaStream] = blocks(1, kUserDataSize, 0x01);
  lists.streams[ChrDeltaStream] = blocks(1, kUserDataSize, 0x02);
  lists.streams[WDeltaStream] = blocks(1, kUserDataSize, 0x04);
  lists.header.PrgFiles = {{1, 1}};
  lists.header.ChrFiles = {{2, 1}};
  lists.header.WFiles = {{3, 1}};
  ASSERT_TRUE(write(lists).ok());
  EXPECT_EQ(sectorAt(1), sectorFor(1, blocks(1, kUserDataSize, 0x11)));
  EXPECT_EQ(sectorAt(2), sectorFor(2, blocks(1, kUserDataSize, 0x22)));
  EXPECT_EQ(sectorAt(3), sectorFor(3, blocks(1, kUserDataSize, 0x44)));
}

TEST_F(WriterTest, AppendedRunsExtendTheTrack) {
  Lists lists;
  // The file has ten sectors and the target thirteen; the plan judges by the target, and the file
  // grows through the writes themselves.
  lists.header.TargetTrack1Bytes = 13 * static_cast<int64_t>(kRawSectorSize);
  const Bytes& stream = lists.streams[AppendedRunStream] = blocks(3, kUserDataSize, 0x70);
  // The higher run comes first, so its blocks are 0 and 1 and LBA 9 gets block 2. It also makes
  // the write start beyond the current end of the file.
  lists.header.OtherRuns = {{11, 2}, {9, 1}};
  ASSERT_TRUE(write(lists).ok());
  EXPECT_EQ(sectorAt(11), sectorFor(11, userBlock(stream, 0)));
  EXPECT_EQ(sectorAt(12), sectorFor(12, userBlock(stream, 1)));
  EXPECT_EQ(sectorAt(9), sectorFor(9, userBlock(stream, 2)));
  EXPECT_EQ(sectorAt(10), Bytes(kRawSectorSize, 0));  // the gap the write left
}

TEST_F(WriterTest, RawSectorsAreWrittenUnchanged) {
  Lists lists;
  lists.streams[RawSectorStream] = blocks(2, kRawSectorSize, 0xA0);
  lists.header.RawOverrideLBAs = {3, 0};
  ASSERT_TRUE(write(lists).ok());
  // Compared with the bare fill and not with sectorFor: raw blocks are full sectors of 2352 bytes,
  // and no header or check data is put around them.
  EXPECT_EQ(sectorAt(3), Bytes(kRawSectorSize, 0xA0));
  EXPECT_EQ(sectorAt(0), Bytes(kRawSectorSize, 0xA1));
}

// The lists are written in a fixed order, each whole, so a sector that
// several lists name ends as the last of them makes it.
TEST_F(WriterTest, LaterListsWinOverEarlierOnes) {
  Lists lists;
  lists.streams[ChangedSectorStream] = blocks(1, kUserDataSize, 0x01);
  lists.streams[PrgDeltaStream] = blocks(1, kUserDataSize, 0x02);
  lists.streams[AppendedRunStream] = blocks(1, kUserDataSize, 0x03);
  lists.streams[RawSectorStream] = blocks(1, kRawSectorSize, 0x04);
  // A base of zeros leaves the delta block as it is, so the delta list would give 0x02 here.
  lists.prg = blocks(1, kUserDataSize, 0);
  lists.header.ChangedLBAs = {2};
  lists.header.PrgFiles = {{2, 1}};
  lists.header.OtherRuns = {{2, 1}};
  ASSERT_TRUE(write(lists).ok());
  // The raw stream is already filled but its list is still empty, so it has no say yet and the
  // appended run's 0x03 is the last one written.
  EXPECT_EQ(sectorAt(2), sectorFor(2, blocks(1, kUserDataSize, 0x03)));

  lists.header.RawOverrideLBAs = {2};
  ASSERT_TRUE(write(lists).ok());
  EXPECT_EQ(sectorAt(2), Bytes(kRawSectorSize, 0x04));
}

TEST_F(WriterTest, NegativeAddressIsRefusedByTheWrite) {
  // The same text is expected from all four lists, and it is the write's: each case must first get
  // through the plan.
  const std::string refused = "writeat " + path_ + ": negative offset";
  const std::function<void(Lists&)> cases[] = {
      [](Lists& l) { l.header.ChangedLBAs = {-1}; },
      [](Lists& l) {
        l.header.PrgFiles = {{-3, 1}};
      },
      [](Lists& l) {
        l.header.OtherRuns = {{-3, 1}};
      },
      [](Lists& l) { l.header.RawOverrideLBAs = {-1}; },
  };
  for (const auto& arrange : cases) {
    Lists lists;
    // One block of the raw size, 2352 bytes, also covers one block of 2048, so no list can be
    // refused for a short stream before its address matters.
    for (size_t i = 0; i < kStreamCount; ++i) lists.streams[i] = blocks(1, kRawSectorSize, 0);
    lists.prg = blocks(1, kUserDataSize, 0);
    arrange(lists);
    EXPECT_EQ(write(lists).message(), refused);
  }
  // After all four attempts the track is still the fill, so none of them wrote a byte anywhere.
  EXPECT_EQ(test_support::readFile(path_), std::string(kTrackSectors * kRawSectorSize, '\xEE'));
}

// Lists the plan refuses, with the refusal's text; nothing is planned, so
// nothing can be written.
struct RefusalCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits only.
  const char* name;
  std::function<void(Lists&)> arrange;
  const char* message;
};

// Each case starts from empty streams and bases and a target of ten sectors, and changes just what
// leads to its refusal. Where several things are wrong at once, the message shows which check
// comes first.
const RefusalCase kRefusals[] = {
    {"ChangedSectorsShortOfStream",
     [](Lists& l) {
       l.header.ChangedLBAs = {0, 1};
       l.streams[ChangedSectorStream] = blocks(1, kUserDataSize, 0);
     },
     "changed_lbas needs 2 blocks of 2048 bytes, but stream 0 holds only 2048 bytes"},
    {"RawSectorsShortOfStream",
     [](Lists& l) {
       l.header.RawOverrideLBAs = {0, 1};
       l.streams[RawSectorStream] = blocks(1, kRawSectorSize, 0);
     },
     "raw_override_lbas needs 2 blocks of 2352 bytes, but stream 5 holds only 2352 bytes"},
    {"AppendedRunsShortOfStream",
     [](Lists& l) {
       l.header.OtherRuns = {{0, 2}};
       l.streams[AppendedRunStream] = blocks(1, kUserDataSize, 0);
     },
     "other_runs needs 2 blocks of 2048 bytes, but stream 4 holds only 2048 bytes"},
    {"DeltaRunsShortOfStream",
     [](Lists& l) {
       // The need is summed over the runs: each has one sector and fits the base, but together
       // they want two blocks.
       l.header.PrgFiles = {{0, 1}, {4, 1}};
       l.prg = blocks(1, kUserDataSize, 0);
       l.streams[PrgDeltaStream] = blocks(1, kUserDataSize, 0);
     },
     "prg_files needs 2 blocks of 2048 bytes, but stream 1 holds only 2048 bytes"},
    {"DeltaRunLongerThanItsBase",
     [](Lists& l) {
       l.header.ChrFiles = {{0, 2}};
       // The stream holds both blocks, so only the base is too short. The limit applies to each
       // run, as the base starts again with every run.
       l.streams[ChrDeltaStream] = blocks(2, kUserDataSize, 0);
       l.chr = blocks(1, kUserDataSize, 0);
     },
     "run 0 of chr_files has 2 sectors, more than the chr base holds (1)"},
    {"NegativeRunCount",
     [](Lists& l) {
       // The stream is empty as well, yet the sign is what gets reported.
       l.header.WFiles = {{0, -1}};
     },
     "negative sector count -1 in run 0 of w_files"},
    {"AddressWithoutAByteOffset",
     [](Lists& l) {
       // The sector's start still fits into an int64_t, with 1519 to spare, but its end 2352 bytes
       // later does not.
       l.header.ChangedLBAs = {INT64_MAX / 2352};
       l.streams[ChangedSectorStream] = blocks(1, kUserDataSize, 0);
     },
     "sector address 3921501716349819 in changed_lbas is out of range"},
    {"RunWithoutByteOffsets",
     [](Lists& l) {
       // The stream has one block for five sectors, so the address check must come before the
       // check of the stream's length.
       l.header.OtherRuns = {{INT64_MAX / 2352 - 1, 5}};
       l.streams[AppendedRunStream] = blocks(1, kUserDataSize, 0);
     },
     "sector addresses of run 0 of other_runs are out of range"},
    {"SectorPastTheTarget",
     [](Lists& l) {
       // LBA 9 ends at 23520, exactly the target, and passes; LBA 10 would end at 25872.
       l.header.ChangedLBAs = {9, 10};
       l.streams[ChangedSectorStream] = blocks(2, kUserDataSize, 0);
     },
     "entry 1 of changed_lbas (LBA 10) ends beyond the target size of 23520 bytes"},
    {"SectorPastATargetThatEndsInsideIt",
     [](Lists& l) {
       // One byte less than ten sectors: LBA 9 ends at 23520, and a sector that only partly fits
       // is refused.
       l.header.TargetTrack1Bytes = kTrackBytes - 1;
       l.header.RawOverrideLBAs = {9};
       l.streams[RawSectorStream] = blocks(1, kRawSectorSize, 0);
     },
     "entry 0 of raw_override_lbas (LBA 9) ends beyond the target size of 23519 bytes"},
    {"RunPastTheTarget",
     [](Lists& l) {
       // LBAs 8 and 9 fit, but the run is judged by its last sector. The stream holds all four
       // blocks, so nothing else is short.
       l.header.OtherRuns = {{0, 1}, {8, 3}};
       l.streams[AppendedRunStream] = blocks(4, kUserDataSize, 0);
     },
     "run 1 of other_runs (LBAs 8 to 10) ends beyond the target size of 23520 bytes"},
    {"NegativeTarget",
     [](Lists& l) {
       l.header.TargetTrack1Bytes = -1;
       // The comparison holds below zero too: LBA -2 ends at -2352, which is within -1, while LBA
       // -1 ends at 0 and is the one refused.
       l.header.ChangedLBAs = {-2, -1};
       l.streams[ChangedSectorStream] = blocks(2, kUserDataSize, 0);
     },
     "entry 1 of changed_lbas (LBA -1) ends beyond the target size of -1 bytes"},
    {"TargetCheckedOnlyAfterEveryListsOwnChecks",
     [](Lists& l) {
       // This address is past the target, but the later raw list with its empty stream is
       // reported, since targets are compared only once each list has passed by itself.
       l.header.ChangedLBAs = {10};
       l.streams[ChangedSectorStream] = blocks(1, kUserDataSize, 0);
       l.header.RawOverrideLBAs = {0};
     },
     "raw_override_lbas needs 1 blocks of 2352 bytes, but stream 5 holds only 0 bytes"},
};

class PlanRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PlanRefusal, NamesTheListAndWhatItLacks) {
  Lists lists;
  GetParam().arrange(lists);
  // The plan is asked for directly, without a track, so these cases need no file.
  EXPECT_EQ(lists.plan().status().message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SectorPlan, EmptyListsAndEmptyRunsPlanNothing) {
  Lists lists;
  // No stream or base is given: a run of zero sectors asks for no blocks and is not measured
  // against the empty prg base.
  lists.header.PrgFiles = {{3, 0}};
  lists.header.OtherRuns = {{kTrackSectors + 5, 0}};  // no sectors, so never past the target
  Result<SectorPlan> plan = lists.plan();
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  EXPECT_TRUE(plan->sectors().empty());
}

TEST(SectorPlan, LastSectorOfTheTargetIsAccepted) {
  Lists lists;
  // Its end, 10 * 2352, equals the target, which is allowed. The run below also ends on LBA 9, and
  // naming a sector twice is no reason to refuse.
  lists.header.ChangedLBAs = {kTrackSectors - 1};
  lists.streams[ChangedSectorStream] = blocks(1, kUserDataSize, 0);
  lists.header.OtherRuns = {{kTrackSectors - 2, 2}};
  lists.streams[AppendedRunStream] = blocks(2, kUserDataSize, 0);
  EXPECT_TRUE(lists.plan().ok());
}

}  // namespace
}  // namespace patcher::patch
