#include "patcher/patch/sector_writers.h"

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

// Whether a list's entries are single LBAs or runs of sectors.
enum class Entries { Sectors, Runs };

// One metadata list with the stream it reads and, for a delta list, its base.
// Of `lbas` and `runs`, the one that `entries` names is used, the other is empty.
struct ListInput {
  std::string_view name;  // as in the metadata
  Entries entries;
  SectorSource source;
  std::span<const int64_t> lbas;
  std::span<const SectorRun> runs;
  int streamNumber;
  std::span<const uint8_t> stream;
  std::string_view baseName;  // delta lists only
  std::span<const uint8_t> base;

  size_t blockSize() const { return source == SectorSource::Raw ? kRawSectorSize : kUserDataSize; }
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
  if (blocks > list.stream.size() / list.blockSize()) {
    return Status::error(std::string(list.name) + " needs " + number(blocks) + " blocks of " +
                         number(static_cast<uint64_t>(list.blockSize())) + " bytes, but stream " +
                         number(static_cast<int64_t>(list.streamNumber)) + " holds only " +
                         number(static_cast<uint64_t>(list.stream.size())) + " bytes");
  }
  return Status();
}

// Every address's byte offset representable, then the stream long enough.
Status checkLBAList(const ListInput& list) {
  for (int64_t lba : list.lbas) {
    if (lba > kMaxLBA) {
      return Status::error("sector address " + number(lba) + " in " + std::string(list.name) +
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
                           runName(i, list.name));
    }
    const bool beyondLimit = run.First >= 0
                                 ? run.First > kMaxLBA || run.Count - 1 > kMaxLBA - run.First
                                 : run.First + (run.Count - 1) > kMaxLBA;
    if (run.Count > 0 && beyondLimit) {
      return Status::error("sector addresses of " + runName(i, list.name) + " are out of range");
    }
  }
  if (Status s = checkStreamLength(list, totalSectors(list.runs)); !s.ok()) return s;
  if (list.source != SectorSource::DeltaOnBase) return Status();
  const int64_t baseSectors = static_cast<int64_t>(list.base.size() / kUserDataSize);
  for (size_t i = 0; i < list.runs.size(); ++i) {
    if (list.runs[i].Count > baseSectors) {
      return Status::error(runName(i, list.name) + " has " + number(list.runs[i].Count) +
                           " sectors, more than the " + std::string(list.baseName) +
                           " base holds (" + number(baseSectors) + ")");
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
      return Status::error("entry " + number(static_cast<uint64_t>(i)) + " of " +
                           std::string(list.name) + " (LBA " + number(list.lbas[i]) + ")" + beyond);
    }
  }
  for (size_t i = 0; i < list.runs.size(); ++i) {
    const SectorRun& run = list.runs[i];
    if (run.Count > 0 && endsBeyond(run.First + (run.Count - 1), targetBytes)) {
      return Status::error(runName(i, list.name) + " (LBAs " + number(run.First) + " to " +
                           number(run.First + (run.Count - 1)) + ")" + beyond);
    }
  }
  return Status();
}

// Appends the list's sectors. Each entry or run sector takes the next block
// of the stream; a delta run's k-th sector takes base block k, so the base
// restarts with every run while the stream runs on.
void planList(const ListInput& list, std::vector<PlannedSector>& sectors) {
  const uint8_t* block = list.stream.data();
  for (int64_t lba : list.lbas) {
    sectors.push_back({lba, block, nullptr, list.source});
    block += list.blockSize();
  }
  for (const SectorRun& run : list.runs) {
    for (int64_t k = 0; k < run.Count; ++k) {
      const uint8_t* base = list.source == SectorSource::DeltaOnBase
                                ? list.base.data() + static_cast<size_t>(k) * kUserDataSize
                                : nullptr;
      sectors.push_back({run.First + k, block, base, list.source});
      block += kUserDataSize;
    }
  }
}

}  // namespace

Result<SectorPlan> planSectorWrites(const PatchHeader& header, const WriterInputs& inputs) {
  const auto& streams = inputs.streams;
  const ListInput lists[] = {
      {"changed_lbas", Entries::Sectors, SectorSource::UserData, header.ChangedLBAs, {},
       ChangedSectorStream, streams[ChangedSectorStream], "", {}},
      {"prg_files", Entries::Runs, SectorSource::DeltaOnBase, {}, header.PrgFiles,
       PrgDeltaStream, streams[PrgDeltaStream], "prg", inputs.prgBase},
      {"chr_files", Entries::Runs, SectorSource::DeltaOnBase, {}, header.ChrFiles,
       ChrDeltaStream, streams[ChrDeltaStream], "chr", inputs.chrBase},
      {"w_files", Entries::Runs, SectorSource::DeltaOnBase, {}, header.WFiles,
       WDeltaStream, streams[WDeltaStream], "w", inputs.wBase},
      {"other_runs", Entries::Runs, SectorSource::UserData, {}, header.OtherRuns,
       AppendedRunStream, streams[AppendedRunStream], "", {}},
      {"raw_override_lbas", Entries::Sectors, SectorSource::Raw, header.RawOverrideLBAs, {},
       RawSectorStream, streams[RawSectorStream], "", {}},
  };
  uint64_t plannedCount = 0;
  for (const ListInput& list : lists) {
    const bool runs = list.entries == Entries::Runs;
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
  return plan;
}

Status writePlannedSectors(platform::File& track, const SectorPlan& plan, SectorBuffer sector) {
  // Delta sectors are XORed straight into the buffer's user-data field, which
  // the builder accepts as its own user data.
  const std::span<uint8_t, kUserDataSize> userData =
      sector.subspan<mode1::kUserData.offset, kUserDataSize>();
  for (const PlannedSector& planned : plan.sectors()) {
    std::span<const uint8_t> bytes = sector;
    switch (planned.source) {
      case SectorSource::UserData:
        sector::buildMode1Sector(planned.lba, {planned.bytes, kUserDataSize}, sector);
        break;
      case SectorSource::DeltaOnBase:
        for (size_t b = 0; b < kUserDataSize; ++b) userData[b] = planned.bytes[b] ^ planned.base[b];
        sector::buildMode1Sector(planned.lba, userData, sector);
        break;
      case SectorSource::Raw:
        bytes = {planned.bytes, kRawSectorSize};
        break;
    }
    if (Status s = track.writeAt(bytes, sector::sectorOffset(planned.lba)); !s.ok()) return s;
  }
  return Status();
}

}  // namespace patcher::patch
