// Deciding which list carries each rewritten sector, and so what each of
// the six streams holds.
//
// A delta run is decoded against its base from the base's first block, so
// a run can only start where a base's first sector lines up with the new
// data, and it ends at the latest where the base ends. For each stretch of
// consecutive rewritten sectors the planner looks, sector by sector, for a
// base whose first block lines up there (the XOR with it is clearly cheaper
// than the data itself), extends the run while it keeps paying, and carries
// everything else whole: as a changed sector inside the original, in an
// appended run past its end. Raw sectors go to their own list as they are.
//
// Cost is estimated as the order-0 entropy of a 2048-byte block, in bits:
// cheap, and it sees what matters here (an XOR that is mostly zeros against
// data that is not). It does not see repetition that LZMA would find.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "mkpatch/sector_classifier.h"
#include "patcher/patch/patch_format.h"

namespace mkpatch {

// A base region of the original Track 1 and its user data, 2048 bytes a sector.
struct LoadedBase {
  std::string name;  // one of kPatchBases' names
  patcher::patch::SectorRun run;
  std::vector<uint8_t> userData;
};

// One block of a plain stream: `data`, XORed byte for byte with `xorWith`
// when that is not empty (then both are the same length).
struct StreamBlock {
  std::span<const uint8_t> data;
  std::span<const uint8_t> xorWith;
};

// Each stream's blocks in stream order. The spans point into the
// RewrittenSectors and LoadedBases given to planPatch, which must outlive it.
using StreamPlan = std::array<std::vector<StreamBlock>, patcher::patch::kStreamCount>;

// Fills the six lists of `header` (changed_lbas, prg_files, chr_files,
// w_files, other_runs, raw_override_lbas; each LBA in exactly one, every list
// ascending) and returns the matching streams. Without bases there are no
// delta runs; a base whose name is none of kPatchBases' is not used.
StreamPlan planPatch(const RewrittenSectors& sectors, int64_t originalSectors,
                     std::span<const LoadedBase> bases, patcher::patch::PatchHeader& header);

// The order-0 entropy of `block` in bits (0 for a block of one repeated
// byte), of `block` XOR `base` when `base` is given.
double blockCostBits(std::span<const uint8_t> block, std::span<const uint8_t> base = {});

}  // namespace mkpatch
