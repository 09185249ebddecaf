// PatchedTrack against the in-place rebuild it stands for: the original
// copied, cut or zero-extended to the target size, the plan's sectors
// written over it with writePlannedSectors. Any read, of any size at any
// offset, gives those bytes; the original's and the streams' faults reach
// the reader as they are.
#include "patcher/patch/patched_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patcher/platform/file.h"
#include "tests/support/temp_dir.h"

namespace patcher::patch::patched_track_testing {
namespace {

using sector::kRawSectorSize;
using sector::kUserDataSize;
using Bytes = std::vector<uint8_t>;

// A signed copy of the sector size: offsets and targets are int64_t, and mixing them with size_t
// would turn negative values into huge ones.
constexpr int64_t kSector = static_cast<int64_t>(kRawSectorSize);
constexpr int64_t kOriginalSectors = 8;

// Block i is filled with seed + i, cut to a byte: blocks(3, size, 0x10) gives blocks of 10, 11 and
// 12 in hex. A block's content thus tells its index in the stream.
Bytes blocks(size_t count, size_t size, uint8_t seed) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), size, static_cast<uint8_t>(seed + i));
  return out;
}

// The original track in memory, read by position.
class MemoryTrack final : public fileops::TrackSource {
 public:
  explicit MemoryTrack(Bytes bytes) : bytes_(std::move(bytes)) {}
  // Fails on purpose, so a PatchedTrack that read its original in sequence instead of by position
  // would be caught.
  Result<size_t> read(std::span<uint8_t>) override { return Status::error("not read in order"); }
  // Fills the whole buffer or fails; there are no short reads. A range reaching past the end is an
  // end of file, so the zeros of an extended track have to come from PatchedTrack and not from
  // here.
  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (!failure_.ok()) return failure_;
    if (offset < 0 || offset + static_cast<int64_t>(buffer.size()) > bytesSize()) {
      return eofError();
    }
    std::copy_n(bytes_.begin() + offset, buffer.size(), buffer.begin());
    return Status();
  }
  int64_t bytesSize() const { return static_cast<int64_t>(bytes_.size()); }
  const Bytes& bytes() const { return bytes_; }
  // From this call on, readAt gives this failure whatever the range, because it is looked at
  // before the bounds.
  void failWith(Status failure) { failure_ = std::move(failure); }

 private:
  Bytes bytes_;
  Status failure_;
};

Bytes originalBytes() {
  Bytes bytes(static_cast<size_t>(kOriginalSectors * kSector));
  // The i / 251 term keeps sectors from looking alike: sector 0 starts with 0 and sector 1, at
  // byte 2352, with 89. Bytes taken from a wrong sector therefore differ.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

struct Lists {
  PatchHeader header;
  std::array<Bytes, kStreamCount> streams;
  // Two base blocks, enough for the single two-sector delta run of everyKind; the other two bases
  // stay empty because no list here uses them.
  Bytes prg = blocks(2, kUserDataSize, 0x40), chr, w;

  Result<SectorPlan> plan() const {
    // The first braces leave the streams to the loop below; the second give the bases in the order
    // prg, chr, w.
    WriterInputs inputs{{}, {prg, chr, w}};
    for (size_t i = 0; i < kStreamCount; ++i) inputs.streams[i] = streams[i];
    return planSectorWrites(header, inputs);
  }
};

// Lists that touch every kind of sector, a sector named by several lists, a
// run past the original's end; `target` bytes of track.
Lists everyKind(int64_t target) {
  Lists lists;
  lists.header.TargetTrack1Bytes = target;
  // Whole sectors only. A target of 12 sectors and 1000 bytes counts as 12, so the appended run
  // stays clear of the partial sector at the end, which no planned sector could fit.
  const int64_t sectors = target / kSector;
  lists.streams[ChangedSectorStream] = blocks(3, kUserDataSize, 0x10);
  // LBA 1 is named twice and ends with block 2 (0x12), not block 0 (0x10).
  lists.header.ChangedLBAs = {1, 5, 1};
  lists.streams[PrgDeltaStream] = blocks(2, kUserDataSize, 0x01);
  lists.header.PrgFiles = {{4, 2}};
  // Only for targets longer than the original. With 12 sectors the run covers 10 and 11, leaving 8
  // and 9 as pure zero extension; the targets of 6 and 8 sectors get no run.
  if (sectors > 9) {
    lists.streams[AppendedRunStream] = blocks(2, kUserDataSize, 0x70);
    lists.header.OtherRuns = {{sectors - 2, 2}};
  }
  lists.streams[RawSectorStream] = blocks(2, kRawSectorSize, 0xA0);
  // LBA 5 is also in the changed list and the delta run, and the raw block 0xA0 must win over
  // both. Sectors 2 and 3 are named by no list and keep the original's bytes.
  lists.header.RawOverrideLBAs = {5, 0};
  return lists;
}

// The applier's in-place rebuild of the same plan, read back.
Bytes rebuiltInPlace(const Bytes& original, int64_t target, const SectorPlan& plan) {
  test_support::TempDir dir;
  const std::string path = dir.file("Track1.bin");
  Bytes start = original;
  // The cut or the zero extension is done before the file is written, so the planned sectors land
  // in a track already of its final size.
  start.resize(static_cast<size_t>(target), 0);
  test_support::writeFile(path, std::string(start.begin(), start.end()));
  Result<platform::File> file = platform::File::openReadWrite(path);
  EXPECT_TRUE(file.ok());
  std::array<uint8_t, kRawSectorSize> buffer{};
  EXPECT_TRUE(writePlannedSectors(*file, plan, buffer).ok());
  const std::string written = test_support::readFile(path);
  return Bytes(written.begin(), written.end());
}

TEST(PatchedTrack, ReadsWhatTheInPlaceRebuildWrites) {
  const int64_t kTargets[] = {
      kOriginalSectors * kSector,  // the original's size
      12 * kSector,                // zero-extended, a run appended
      12 * kSector + 1000,         // ending inside a sector
      6 * kSector,                 // cut
      6 * kSector + 17,            // cut inside a sector
  };
  // One byte at a time, inside a sector, exactly one sector, one byte more so that the start
  // drifts through the sector, and 7061 bytes, which reach into at least four sectors at once.
  const size_t kPieces[] = {1, 1000, kRawSectorSize, kRawSectorSize + 1, 3 * kRawSectorSize + 5};
  for (const int64_t target : kTargets) {
    SCOPED_TRACE("target of " + std::to_string(target) + " bytes");
    MemoryTrack original(originalBytes());
    const Lists lists = everyKind(target);
    Result<SectorPlan> plan = lists.plan();
    ASSERT_TRUE(plan.ok()) << plan.status().message();
    const Bytes expected = rebuiltInPlace(original.bytes(), target, *plan);
    ASSERT_EQ(static_cast<int64_t>(expected.size()), target);
    Result<PatchedTrack> track =
        PatchedTrack::make(original, original.bytesSize(), target, *plan, "out/Track1.bin");
    ASSERT_TRUE(track.ok()) << track.status().message();
    for (const size_t piece : kPieces) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      Bytes read(static_cast<size_t>(target));
      for (int64_t at = 0; at < target; at += static_cast<int64_t>(piece)) {
        // The last piece is clipped to what remains: 29224 bytes in pieces of 1000 end with one of
        // 224, since a read past the target would fail.
        const size_t size = static_cast<size_t>(std::min<int64_t>(piece, target - at));
        ASSERT_TRUE(track->read(at, std::span(read).subspan(static_cast<size_t>(at), size)).ok());
      }
      EXPECT_TRUE(read == expected);
    }
  }
}

TEST(PatchedTrack, ReadsOutsideTheTargetAreEndOfFile) {
  MemoryTrack original(originalBytes());
  const int64_t target = 10 * kSector;
  const Lists lists = everyKind(target);
  Result<SectorPlan> plan = lists.plan();
  ASSERT_TRUE(plan.ok());
  Result<PatchedTrack> track =
      PatchedTrack::make(original, original.bytesSize(), target, *plan, "out/Track1.bin");
  ASSERT_TRUE(track.ok());
  Bytes buffer(10);
  struct Case {
    int64_t offset;
    size_t size;
    bool ok;
  };
  // An empty read exactly at the end succeeds, but one byte further it fails although it asks for
  // nothing. Ten bytes from target - 9 end one byte too far, and fail as a whole rather than being
  // shortened.
  const Case cases[] = {
      {target - 10, 10, true}, {target, 0, true}, {target - 9, 10, false},
      {target + 1, 0, false},  {-1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " +" + std::to_string(c.size));
    const Status s = track->read(c.offset, std::span(buffer).first(c.size));
    EXPECT_EQ(s.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(s.kind(), ErrorKind::kEndOfFile) << s.message();
    }
  }
}

TEST(PatchedTrack, NegativeAddressIsRefusedAsTheWriteRefusesIt) {
  MemoryTrack original(originalBytes());
  Lists lists;
  lists.header.TargetTrack1Bytes = kOriginalSectors * kSector;
  lists.streams[ChangedSectorStream] = blocks(1, kUserDataSize, 0);
  lists.header.ChangedLBAs = {-1};
  Result<SectorPlan> plan = lists.plan();
  // The plan lets a negative address through; it is make() that refuses it, before any read, with
  // the text a write to that path would have given.
  ASSERT_TRUE(plan.ok());
  Result<PatchedTrack> track = PatchedTrack::make(original, original.bytesSize(),
                                                  lists.header.TargetTrack1Bytes, *plan, "out/T");
  EXPECT_EQ(track.status().message(), "writeat out/T: negative offset");
}

// Where a planned sector's bytes cannot be had, as a stream that fails to decode.
class FailingBytes final : public SectorBytes {
 public:
  Result<const uint8_t*> streamBytes(size_t stream, uint64_t, size_t) override {
    return Status::error("cannot decompress stream " + std::to_string(stream) + ": broken");
  }
  Result<const uint8_t*> baseBytes(size_t, uint64_t) override { return Status::error("no base"); }
};

TEST(PatchedTrack, FaultsOfTheOriginalAndOfTheSectorsReachTheReader) {
  MemoryTrack original(originalBytes());
  PatchHeader header;
  header.TargetTrack1Bytes = kOriginalSectors * kSector;
  header.ChangedLBAs = {3};
  FailingBytes failing;
  // Planning needs only the sizes. One block is declared for the changed list, so the plan
  // succeeds and the failure waits until a read needs the bytes.
  InputSizes sizes;
  sizes.streams[ChangedSectorStream] = kUserDataSize;
  Result<SectorPlan> plan = planSectorWrites(header, sizes, failing);
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  Result<PatchedTrack> track =
      PatchedTrack::make(original, original.bytesSize(), header.TargetTrack1Bytes, *plan, "out/T");
  ASSERT_TRUE(track.ok());
  Bytes buffer(static_cast<size_t>(kSector));
  EXPECT_TRUE(track->read(2 * kSector, buffer).ok()) << "a sector the plan leaves alone";
  // Ten bytes in the middle of sector 3 are enough to need the stream block, and its error arrives
  // without added context.
  EXPECT_EQ(track->read(3 * kSector + 5, std::span(buffer).first(10)).message(),
            "cannot decompress stream 0: broken");
  // Set after make() and after a good read, so the failure can reach the reader only if the
  // original is read at the time of the call.
  original.failWith(fileError("readat", "Track 1.bin", "Input/output error"));
  EXPECT_EQ(track->read(0, buffer).message(), "readat Track 1.bin: Input/output error");
}

}  // namespace
}  // namespace patcher::patch::patched_track_testing
