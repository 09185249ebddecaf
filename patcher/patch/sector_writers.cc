#include "patcher/patch/sector_writers.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace patcher::patch {
namespace {

using sector::kMaxLBA;
using sector::kRawSectorSize;
using sector::kUserDataSize;
namespace mode1 = sector::mode1;

std::string number(int64_t value) { return std::to_string(value); }
std::string number(uint64_t value) { return std::to_string(value); }

// One metadata list of `kPatchLists` with what it is checked against: its
// entries in the header (of `lbas` and `runs`, the one its row names; the
// other is empty), its stream and, for a delta list, its base.
struct ListInput {
  const PatchList* row;
  std::span<const int64_t> lbas;
  std::span<const SectorRun> runs;
  uint64_t streamBytes;
  uint64_t baseBytes;

  std::string name() const { return std::string(row->key); }
  size_t blockSize() const { return row->blockSize(); }
  bool hasRuns() const { return row->runs != nullptr; }
};

// Sum of the run counts, saturating: anything past the stream fails alike.
uint64_t totalSectors(std::span<const SectorRun> runs) {
  uint64_t total = 0;
  for (const SectorRun& run : runs) {
    const uint64_t count = run.Count > 0 ? static_cast<uint64_t>(run.Count) : 0;
    total = count > UINT64_MAX - total ? UINT64_MAX : total + count;
  }
  return total;
}

std::string runName(size_t index, std::string_view listName) {
  return "run " + number(static_cast<uint64_t>(index)) + " of " + std::string(listName);
}

// Blocks of the list's block size for `blocks` entries, compared without overflow.
Status checkStreamLength(const ListInput& list, uint64_t blocks) {
  if (blocks > list.streamBytes / list.blockSize()) {
    return Status::error(list.name() + " needs " + number(blocks) + " blocks of " +
                         number(static_cast<uint64_t>(list.blockSize())) + " bytes, but stream " +
                         number(static_cast<uint64_t>(list.row->stream)) + " holds only " +
                         number(list.streamBytes) + " bytes");
  }
  return Status();
}

// Every address's byte offset representable, then the stream long enough.
Status checkLBAList(const ListInput& list) {
  for (int64_t lba : list.lbas) {
    if (lba > kMaxLBA) {
      return Status::error("sector address " + number(lba) + " in " + list.name() +
                           " is out of range");
    }
  }
  return checkStreamLength(list, list.lbas.size());
}

// Per run: a count of 0 or more and addresses whose byte offsets are
// representable; then the stream long enough, then (delta lists) every run
// no longer than its base.
Status checkRunList(const ListInput& list) {
  for (size_t i = 0; i < list.runs.size(); ++i) {
    const SectorRun& run = list.runs[i];
    if (run.Count < 0) {
      return Status::error("negative sector count " + number(run.Count) + " in " +
                           runName(i, list.name()));
    }
    const bool beyondLimit = run.First >= 0
                                 ? run.First > kMaxLBA || run.Count - 1 > kMaxLBA - run.First
                                 : run.First + (run.Count - 1) > kMaxLBA;
    if (run.Count > 0 && beyondLimit) {
      return Status::error("sector addresses of " + runName(i, list.name()) + " are out of range");
    }
  }
  if (Status s = checkStreamLength(list, totalSectors(list.runs)); !s.ok()) return s;
  if (list.row->base == kNoBase) return Status();
  const int64_t baseSectors = static_cast<int64_t>(list.baseBytes / kUserDataSize);
  for (size_t i = 0; i < list.runs.size(); ++i) {
    if (list.runs[i].Count > baseSectors) {
      return Status::error(runName(i, list.name()) + " has " + number(list.runs[i].Count) +
                           " sectors, more than the " +
                           std::string(kPatchBases[list.row->base].name) + " base holds (" +
                           number(baseSectors) + ")");
    }
  }
  return Status();
}

// Whether sector `lba` (at most kMaxLBA) ends past `targetBytes`:
// (lba + 1) x 2352 > targetBytes, worked out by floor division so that no
// product can overflow, whatever the signs.
bool endsBeyond(int64_t lba, int64_t targetBytes) {
  const int64_t rawSize = static_cast<int64_t>(kRawSectorSize);
  int64_t wholeSectors = targetBytes / rawSize;
  if (targetBytes % rawSize < 0) --wholeSectors;
  return lba >= wholeSectors;
}

// Run only on lists that passed their own checks, so every run's last LBA is
// representable. Runs of no sectors write nothing and are never beyond.
Status checkWithinTarget(const ListInput& list, int64_t targetBytes) {
  const std::string beyond = " ends beyond the target size of " + number(targetBytes) + " bytes";
  for (size_t i = 0; i < list.lbas.size(); ++i) {
    if (endsBeyond(list.lbas[i], targetBytes)) {
      return Status::error("entry " + number(static_cast<uint64_t>(i)) + " of " + list.name() +
                           " (LBA " + number(list.lbas[i]) + ")" + beyond);
    }
  }
  for (size_t i = 0; i < list.runs.size(); ++i) {
    const SectorRun& run = list.runs[i];
    if (run.Count > 0 && endsBeyond(run.First + (run.Count - 1), targetBytes)) {
      return Status::error(runName(i, list.name()) + " (LBAs " + number(run.First) + " to " +
                           number(run.First + (run.Count - 1)) + ")" + beyond);
    }
  }
  return Status();
}

// Appends the list's sectors. Each entry or run sector takes the next block
// of the stream; a delta run's k-th sector takes base block k, so the base
// restarts with every run while the stream runs on.
void planList(const ListInput& list, std::vector<PlannedSector>& sectors) {
  const uint8_t stream = static_cast<uint8_t>(list.row->stream);
  uint64_t offset = 0;
  for (int64_t lba : list.lbas) {
    sectors.push_back({lba, offset, 0, stream, list.row->source});
    offset += list.blockSize();
  }
  for (const SectorRun& run : list.runs) {
    for (int64_t k = 0; k < run.Count; ++k) {
      const uint64_t baseOffset = static_cast<uint64_t>(k) * kUserDataSize;
      sectors.push_back({run.First + k, offset, baseOffset, stream, list.row->source});
      offset += kUserDataSize;
    }
  }
}

// Inputs held in memory, read in place.
class HeldBytes : public SectorBytes {
 public:
  explicit HeldBytes(const WriterInputs& inputs) : inputs_(inputs) {}

  Result<const uint8_t*> streamBytes(size_t stream, uint64_t offset, size_t size) override {
    return within(inputs_.streams[stream], offset, size);
  }
  Result<const uint8_t*> baseBytes(size_t base, uint64_t offset) override {
    return within(inputs_.bases[base], offset, kUserDataSize);
  }

 private:
  // The plan's checks keep every block inside; this only keeps that true.
  static Result<const uint8_t*> within(std::span<const uint8_t> data, uint64_t offset,
                                       size_t size) {
    if (offset > data.size() || size > data.size() - offset) {
      return Status::error("sector writer: input shorter than its list");
    }
    return data.data() + offset;
  }

  WriterInputs inputs_;
};

}  // namespace

Result<SectorPlan> planSectorWrites(const PatchHeader& header, const InputSizes& sizes,
                                    SectorBytes& bytes) {
  std::array<ListInput, kStreamCount> lists;
  for (size_t i = 0; i < kStreamCount; ++i) {
    const PatchList& row = kPatchLists[i];
    ListInput& list = lists[i] = {&row, {}, {}, sizes.streams[row.stream], 0};
    if (row.lbas != nullptr) list.lbas = header.*row.lbas;
    if (row.runs != nullptr) list.runs = header.*row.runs;
    if (row.base != kNoBase) list.baseBytes = sizes.bases[row.base];
  }
  uint64_t plannedCount = 0;
  for (const ListInput& list : lists) {
    const bool runs = list.hasRuns();
    if (Status s = runs ? checkRunList(list) : checkLBAList(list); !s.ok()) return s;
    // Each list's count is bounded by its stream, so the sum cannot overflow.
    plannedCount += runs ? totalSectors(list.runs) : list.lbas.size();
  }
  for (const ListInput& list : lists) {
    if (Status s = checkWithinTarget(list, header.TargetTrack1Bytes); !s.ok()) return s;
  }

  SectorPlan plan;
  try {
    plan.sectors_.reserve(static_cast<size_t>(plannedCount));
  } catch (const std::bad_alloc&) {
    return Status::error("cannot allocate the plan of " + number(plannedCount) + " sectors");
  }
  for (const ListInput& list : lists) planList(list, plan.sectors_);
  plan.bytes_ = &bytes;
  return plan;
}

Result<SectorPlan> planSectorWrites(const PatchHeader& header, const WriterInputs& inputs) {
  InputSizes sizes;
  for (size_t i = 0; i < kStreamCount; ++i) sizes.streams[i] = inputs.streams[i].size();
  for (size_t b = 0; b < kBaseCount; ++b) sizes.bases[b] = inputs.bases[b].size();
  auto held = std::make_unique<HeldBytes>(inputs);
  Result<SectorPlan> plan = planSectorWrites(header, sizes, *held);
  if (!plan.ok()) return plan;
  plan->held_ = std::move(held);
  return plan;
}

Status buildPlannedSector(const SectorPlan& plan, const PlannedSector& planned,
                          SectorBuffer sector) {
  SectorBytes& bytes = plan.bytes();
  const size_t blockSize = planned.source == SectorSource::Raw ? kRawSectorSize
                                                               : static_cast<size_t>(kUserDataSize);
  Result<const uint8_t*> block = bytes.streamBytes(planned.stream, planned.offset, blockSize);
  if (!block.ok()) return block.status();
  switch (planned.source) {
    case SectorSource::UserData:
      sector::buildMode1Sector(planned.lba, {*block, kUserDataSize}, sector);
      return Status();
    case SectorSource::DeltaOnBase: {
      Result<const uint8_t*> base =
          bytes.baseBytes(kPatchLists[planned.stream].base, planned.baseOffset);
      if (!base.ok()) return base.status();
      // XORed straight into the buffer's user-data field, which the builder
      // accepts as its own user data.
      const std::span<uint8_t, kUserDataSize> userData =
          sector.subspan<mode1::kUserData.offset, kUserDataSize>();
      const uint8_t* delta = *block;
      const uint8_t* baseData = *base;
      for (size_t b = 0; b < kUserDataSize; ++b) userData[b] = delta[b] ^ baseData[b];
      sector::buildMode1Sector(planned.lba, userData, sector);
      return Status();
    }
    case SectorSource::Raw: std::copy_n(*block, kRawSectorSize, sector.begin()); return Status();
  }
  return Status();
}

Status writePlannedSectors(platform::File& track, const SectorPlan& plan, SectorBuffer sector,
                           progress::ProgressObserver* progress) {
  for (const PlannedSector& planned : plan.sectors()) {
    if (Status s = buildPlannedSector(plan, planned, sector); !s.ok()) return s;
    if (Status s = track.writeAt(sector, sector::sectorOffset(planned.lba)); !s.ok()) return s;
    if (progress != nullptr) progress->advance(1);
  }
  return Status();
}

}  // namespace patcher::patch
