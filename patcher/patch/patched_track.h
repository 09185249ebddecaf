// The rebuilt Track 1 as a source of bytes, without writing it anywhere: the
// original's bytes, cut or zero-extended to the target size, with the plan's
// sectors over them, a sector named twice as its later entry makes it. The
// same bytes as the in-place rebuild leaves in Track1.bin, for outputs that
// take the track as a reader (the CHD).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "patcher/fileops/track_source.h"
#include "patcher/patch/sector_writers.h"
#include "patcher/status/status.h"

namespace patcher::patch {

class PatchedTrack {
 public:
  // `original` holds `originalBytes` and must outlive the result, as must
  // the plan. A planned sector before the track's start is refused as the
  // in-place rebuild refuses it: "writeat OUTPUT: negative offset".
  static Result<PatchedTrack> make(fileops::TrackSource& original, int64_t originalBytes,
                                   int64_t targetBytes, const SectorPlan& plan,
                                   const std::string& outputPath);

  // Exactly out.size() bytes at `offset`; "EOF" past the target size.
  Status read(int64_t offset, std::span<uint8_t> out);

 private:
  PatchedTrack() = default;
  fileops::TrackSource* original_ = nullptr;
  const SectorPlan* plan_ = nullptr;
  int64_t originalBytes_ = 0;
  int64_t targetBytes_ = 0;
  std::vector<const PlannedSector*> lastWrite_;  // by LBA: the plan's last entry for it, or null
  std::array<uint8_t, sector::kRawSectorSize> sector_{};
};

}  // namespace patcher::patch
