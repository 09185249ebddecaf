/*
 * Serves byte ranges of the rebuilt track on demand. `make` indexes the plan by sector number, and
 * `read` layers original bytes, zeros and freshly built sectors into the caller's buffer. Ranges
 * may be asked for in any order, but `sector_` is scratch space shared by the calls, so one object
 * must not be read from two threads at once.
 */
#include "patcher/patch/patched_track.h"

#include <algorithm>
#include <cstring>

namespace patcher::patch {

Result<PatchedTrack> PatchedTrack::make(fileops::TrackSource& original, int64_t originalBytes,
                                        int64_t targetBytes, const SectorPlan& plan,
                                        const std::string& outputPath) {
  PatchedTrack track;
  track.original_ = &original;
  track.plan_ = &plan;
  track.originalBytes_ = originalBytes;
  track.targetBytes_ = targetBytes;
  // Rounded up so that a partial last sector has a slot: 4705 bytes give 3.
  const int64_t sectors = (targetBytes + sector::kRawSectorSize - 1) / sector::kRawSectorSize;
  track.lastWrite_.assign(static_cast<size_t>(sectors), nullptr);
  for (const PlannedSector& planned : plan.sectors()) {
    if (planned.lba < 0) return fileError("writeat", outputPath, "negative offset");
    // The plan's checks keep every sector inside the target size.
    track.lastWrite_[static_cast<size_t>(planned.lba)] = &planned;
  }
  return track;
}

Status PatchedTrack::read(int64_t offset, std::span<uint8_t> out) {
  // Subtracting from the target size avoids the overflow that offset plus length could cause. An
  // empty read exactly at the end succeeds.
  if (offset < 0 || offset > targetBytes_ ||
      static_cast<int64_t>(out.size()) > targetBytes_ - offset) {
    return eofError();
  }
  const int64_t end = offset + static_cast<int64_t>(out.size());
  // The original's bytes first, zeros past its end, then the planned sectors.
  const int64_t fromOriginal = std::clamp<int64_t>(originalBytes_ - offset, 0, end - offset);
  // With a 5000-byte original, 3000 bytes at offset 4000 take 1000 from it and 2000 zeros.
  if (fromOriginal > 0) {
    if (Status s = original_->readAt(out.first(static_cast<size_t>(fromOriginal)), offset);
        !s.ok()) {
      return s;
    }
  }
  std::fill(out.begin() + fromOriginal, out.end(), 0);
  constexpr int64_t kSector = sector::kRawSectorSize;
  for (int64_t lba = offset / kSector; lba * kSector < end; ++lba) {
    const PlannedSector* planned = lastWrite_[static_cast<size_t>(lba)];
    if (planned == nullptr) continue;
    if (Status s = buildPlannedSector(*plan_, *planned, sector_); !s.ok()) return s;
    // Clips the sector to the range: 1000 bytes at offset 2000 take the last 352 of sector 0 and
    // the first 648 of sector 1.
    const int64_t from = std::max(offset, lba * kSector);
    const int64_t to = std::min(end, (lba + 1) * kSector);
    std::memcpy(out.data() + (from - offset), sector_.data() + (from - lba * kSector),
                static_cast<size_t>(to - from));
  }
  return Status();
}

}  // namespace patcher::patch
