#include "patcher/patch/sector_writers.h"

#include <string>

namespace patcher::patch {
namespace {

using sector::kRawSectorSize;
using sector::kUserDataSize;

// The last LBA whose whole sector still lies below 2^63 bytes.
constexpr int64_t kMaxLBA = (INT64_MAX - static_cast<int64_t>(kRawSectorSize)) /
                            static_cast<int64_t>(kRawSectorSize);

std::string number(int64_t value) { return std::to_string(value); }

// Negative LBAs are left to the positioned write, which refuses them with its
// own "writeat PATH: negative offset"; only addresses too large to turn into
// a byte offset are refused here.
Status checkAddress(int64_t lba, std::string_view listName) {
  if (lba > kMaxLBA) {
    return Status::error("sector address " + number(lba) + " in " + std::string(listName) +
                         " is out of range");
  }
  return Status();
}

Status checkRun(const SectorRun& run, size_t index, std::string_view listName) {
  const std::string where = "run " + number(static_cast<int64_t>(index)) + " of " +
                            std::string(listName);
  if (run.Count < 0) return Status::error("negative sector count " + number(run.Count) + " in " + where);
  const bool beyondLimit = run.First >= 0
                               ? run.First > kMaxLBA || run.Count - 1 > kMaxLBA - run.First
                               : run.First + (run.Count - 1) > kMaxLBA;
  if (run.Count > 0 && beyondLimit) {
    return Status::error("sector addresses of " + where + " are out of range");
  }
  return Status();
}

// Blocks of `blockSize` bytes for `blocks` entries, compared without overflow.
Status checkStreamLength(uint64_t blocks, size_t blockSize, std::span<const uint8_t> stream,
                         std::string_view listName, int streamNumber) {
  if (blocks > stream.size() / blockSize) {
    return Status::error(std::string(listName) + " needs " + number(static_cast<int64_t>(blocks)) +
                         " blocks of " + number(static_cast<int64_t>(blockSize)) +
                         " bytes, but stream " + number(streamNumber) + " holds only " +
                         number(static_cast<int64_t>(stream.size())) + " bytes");
  }
  return Status();
}

// Sum of the run counts, saturating: anything past the stream fails alike.
uint64_t totalSectors(std::span<const SectorRun> runs) {
  uint64_t total = 0;
  for (const SectorRun& run : runs) {
    const uint64_t count = run.Count > 0 ? static_cast<uint64_t>(run.Count) : 0;
    total = count > UINT64_MAX - total ? UINT64_MAX : total + count;
  }
  return total;
}

Status checkRuns(std::span<const SectorRun> runs, std::span<const uint8_t> stream,
                 std::string_view listName, int streamNumber) {
  for (size_t i = 0; i < runs.size(); ++i) {
    Status s = checkRun(runs[i], i, listName);
    if (!s.ok()) return s;
  }
  return checkStreamLength(totalSectors(runs), kUserDataSize, stream, listName, streamNumber);
}

Status checkLBAs(std::span<const int64_t> lbas, size_t blockSize, std::span<const uint8_t> stream,
                 std::string_view listName, int streamNumber) {
  for (int64_t lba : lbas) {
    Status s = checkAddress(lba, listName);
    if (!s.ok()) return s;
  }
  return checkStreamLength(lbas.size(), blockSize, stream, listName, streamNumber);
}

// Writers re-check their own inputs so that no call can read past a stream,
// whoever calls them.
Status refuseShortInput() { return Status::error("sector writer: input shorter than its list"); }

// Any negative LBA maps to a negative offset, which the write refuses.
int64_t offsetOf(int64_t lba) { return lba < 0 ? -1 : lba * static_cast<int64_t>(kRawSectorSize); }

}  // namespace

Status checkChangedSectors(std::span<const int64_t> lbas, std::span<const uint8_t> stream,
                           std::string_view listName, int streamNumber) {
  return checkLBAs(lbas, kUserDataSize, stream, listName, streamNumber);
}

Status checkDeltaRuns(std::span<const SectorRun> runs, std::span<const uint8_t> deltaStream,
                      std::span<const uint8_t> base, std::string_view listName,
                      int streamNumber, std::string_view baseName) {
  Status s = checkRuns(runs, deltaStream, listName, streamNumber);
  if (!s.ok()) return s;
  const int64_t baseSectors = static_cast<int64_t>(base.size() / kUserDataSize);
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].Count > baseSectors) {
      return Status::error("run " + number(static_cast<int64_t>(i)) + " of " +
                           std::string(listName) + " has " + number(runs[i].Count) +
                           " sectors, more than the " + std::string(baseName) + " base holds (" +
                           number(baseSectors) + ")");
    }
  }
  return Status();
}

Status checkAppendedRuns(std::span<const SectorRun> runs, std::span<const uint8_t> stream,
                         std::string_view listName, int streamNumber) {
  return checkRuns(runs, stream, listName, streamNumber);
}

Status checkRawSectors(std::span<const int64_t> lbas, std::span<const uint8_t> stream,
                       std::string_view listName, int streamNumber) {
  return checkLBAs(lbas, kRawSectorSize, stream, listName, streamNumber);
}

Status writeChangedSectors(platform::File& track, std::span<const int64_t> lbas,
                           std::span<const uint8_t> stream, SectorBuffer sector) {
  if (!checkChangedSectors(lbas, stream, "", 0).ok()) return refuseShortInput();
  for (size_t i = 0; i < lbas.size(); ++i) {
    sector::buildMode1Sector(lbas[i], stream.subspan(i * kUserDataSize, kUserDataSize), sector);
    Status s = track.writeAt(sector, offsetOf(lbas[i]));
    if (!s.ok()) return s;
  }
  return Status();
}

Status writeDeltaRuns(platform::File& track, std::span<const SectorRun> runs,
                      std::span<const uint8_t> deltaStream, std::span<const uint8_t> base,
                      SectorBuffer sector) {
  if (!checkDeltaRuns(runs, deltaStream, base, "", 0, "").ok()) return refuseShortInput();
  uint8_t userData[kUserDataSize] = {};
  size_t cursor = 0;  // runs on across runs; the base restarts with each
  for (const SectorRun& run : runs) {
    for (int64_t k = 0; k < run.Count; ++k) {
      const uint8_t* delta = deltaStream.data() + cursor;
      const uint8_t* baseBlock = base.data() + static_cast<size_t>(k) * kUserDataSize;
      for (size_t b = 0; b < kUserDataSize; ++b) userData[b] = delta[b] ^ baseBlock[b];
      sector::buildMode1Sector(run.First + k, userData, sector);
      Status s = track.writeAt(sector, offsetOf(run.First + k));
      if (!s.ok()) return s;
      cursor += kUserDataSize;
    }
  }
  return Status();
}

Status writeAppendedRuns(platform::File& track, std::span<const SectorRun> runs,
                         std::span<const uint8_t> stream, SectorBuffer sector) {
  if (!checkAppendedRuns(runs, stream, "", 0).ok()) return refuseShortInput();
  size_t cursor = 0;
  for (const SectorRun& run : runs) {
    for (int64_t m = 0; m < run.Count; ++m) {
      sector::buildMode1Sector(run.First + m, stream.subspan(cursor, kUserDataSize), sector);
      Status s = track.writeAt(sector, offsetOf(run.First + m));
      if (!s.ok()) return s;
      cursor += kUserDataSize;
    }
  }
  return Status();
}

Status writeRawSectors(platform::File& track, std::span<const int64_t> lbas,
                       std::span<const uint8_t> stream) {
  if (!checkRawSectors(lbas, stream, "", 0).ok()) return refuseShortInput();
  for (size_t i = 0; i < lbas.size(); ++i) {
    Status s = track.writeAt(stream.subspan(i * kRawSectorSize, kRawSectorSize), offsetOf(lbas[i]));
    if (!s.ok()) return s;
  }
  return Status();
}

}  // namespace patcher::patch
