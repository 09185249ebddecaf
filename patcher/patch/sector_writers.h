// The sectors a patch puts into the output Track 1: every metadata list
// checked once against its stream, its base and the target size, while
// nothing exists on disk yet, and turned into one plan; then one loop that
// writes the planned sectors in place, one whole 2352-byte sector at
// LBA x 2352 each.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "patcher/patch/patch_format.h"
#include "patcher/platform/file.h"
#include "patcher/progress/progress_observer.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/status/status.h"

namespace patcher::patch {

using SectorBuffer = std::span<uint8_t, sector::kRawSectorSize>;

// What the lists are checked against and the planned sectors are built
// from, held in memory: the decoded streams in stream order and the bases'
// user data in kPatchBases order.
struct WriterInputs {
  std::array<std::span<const uint8_t>, kStreamCount> streams;
  std::array<std::span<const uint8_t>, kBaseCount> bases;
};

// The decoded sizes that the lists are checked against, in bytes, when the
// streams and bases are not held but read through SectorBytes.
struct InputSizes {
  std::array<uint64_t, kStreamCount> streams{};
  std::array<uint64_t, kBaseCount> bases{};
};

// Where a plan's sectors find their bytes when they are built: a block of a
// decoded stream, a block of a base's user data. Offsets and sizes stay
// within the sizes the plan was checked against. A stream's bytes stay valid
// until the next call for that stream, a base's until the next for that base.
class SectorBytes {
 public:
  virtual ~SectorBytes() = default;
  virtual Result<const uint8_t*> streamBytes(size_t stream, uint64_t offset, size_t size) = 0;
  // sector::kUserDataSize bytes.
  virtual Result<const uint8_t*> baseBytes(size_t base, uint64_t offset) = 0;
};

// One sector to write: its block at `offset` in stream `stream`, 2048 bytes
// of user data or delta (2352 for a raw sector), and for a delta the 2048
// bytes at `baseOffset` in the list's base.
struct PlannedSector {
  int64_t lba;
  uint64_t offset;
  uint64_t baseOffset;
  uint8_t stream;
  SectorSource source;
};

// Every sector the lists write, in writing order: changed_lbas, prg_files,
// chr_files, w_files, other_runs, raw_override_lbas, each in list order, so a
// sector named twice ends as the later entry makes it. Only
// planSectorWrites makes one, so every plan has passed its checks. Its
// sectors are built from the inputs it was made from, which must outlive it.
class SectorPlan {
 public:
  std::span<const PlannedSector> sectors() const { return sectors_; }
  // Where its sectors' bytes are read.
  SectorBytes& bytes() const { return *bytes_; }

 private:
  friend Result<SectorPlan> planSectorWrites(const PatchHeader& header, const InputSizes& sizes,
                                             SectorBytes& bytes);
  friend Result<SectorPlan> planSectorWrites(const PatchHeader& header, const WriterInputs& inputs);
  SectorPlan() = default;
  std::vector<PlannedSector> sectors_;
  std::unique_ptr<SectorBytes> held_;  // the reader of held inputs, when it planned them
  SectorBytes* bytes_ = nullptr;
};

// Checks the six lists of `header` in writing order, the first fault ending
// the check, and plans their sectors. Refused, naming the list (and stream or
// base): a negative run count ("negative sector count -1 in run 1 of
// chr_files"), an address whose byte offset cannot be represented ("sector
// address A in L is out of range", "sector addresses of run i of L are out of
// range"), a stream shorter than its list needs ("L needs N blocks of B
// bytes, but stream S holds only M bytes"), a delta run longer than its base
// ("run i of L has C sectors, more than the B base holds (N)"). Only when
// all six lists pass those: a sector ending past target_track1_bytes ("entry
// i of L (LBA A) ends beyond the target size of T bytes", "run i of L (LBAs A
// to Z) ends beyond ..."). Negative LBAs are left to the positioned write,
// which refuses them with "writeat PATH: negative offset".
Result<SectorPlan> planSectorWrites(const PatchHeader& header, const InputSizes& sizes,
                                    SectorBytes& bytes);
// The same for inputs held in memory, with their sizes.
Result<SectorPlan> planSectorWrites(const PatchHeader& header, const WriterInputs& inputs);

// Fills `sector` with the whole 2352-byte sector that `planned` puts at its
// LBA: built around its user data (a delta XORed with its base block first),
// or copied as it is for a raw sector, its bytes read through the plan's
// SectorBytes, whose error it returns. The one place a planned sector is made.
Status buildPlannedSector(const SectorPlan& plan, const PlannedSector& planned,
                          SectorBuffer sector);

// Writes the planned sectors in order, each built in `sector`, and returns
// the first error; sectors written before it stay written. Tells `progress`
// (when given) each sector written, as one unit.
Status writePlannedSectors(platform::File& track, const SectorPlan& plan, SectorBuffer sector,
                           progress::ProgressObserver* progress = nullptr);

}  // namespace patcher::patch
