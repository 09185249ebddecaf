#include "mkpatch/delta_planner.h"

#include <cmath>
#include <optional>

#include "patcher/sector/sector_codec.h"

namespace mkpatch {
namespace {

using patcher::patch::PatchHeader;
using patcher::patch::SectorRun;
namespace sector = patcher::sector;

// A base lines up with a sector when the XOR with its first block costs at
// most this share of the sector's own data: well clear of the noise between
// two unrelated blocks of random data, met by a block with a few changes.
constexpr double kLineUpShare = 0.75;
// A run grows only for a gain above this: two unrelated blocks of random
// data differ by less in their estimated cost, and such a tie is carried
// whole, outside the run.
constexpr double kTieBits = 256.0;
// A run stops growing once it has lost this much against its best length
// so far: sixteen sectors of incompressible bytes.
constexpr double kGiveUpBits = 16.0 * 8.0 * sector::kUserDataSize;

// n log2 n for every count a 2048-byte block can hold.
struct EntropyTable {
  std::array<double, sector::kUserDataSize + 1> nLog2n{};
  EntropyTable() {
    for (size_t n = 1; n < nLog2n.size(); ++n) {
      nLog2n[n] = static_cast<double>(n) * std::log2(static_cast<double>(n));
    }
  }
};
const EntropyTable kEntropy;

// The delta list, and so the stream, that reads the base called `baseName`;
// kStreamCount for a name that is none of kPatchBases'.
size_t deltaStreamOf(const std::string& baseName) {
  return patcher::patch::deltaListOf(patcher::patch::baseIndexOf(baseName));
}

std::span<const uint8_t> baseBlock(const LoadedBase& base, size_t k) {
  return std::span(base.userData).subspan(k * sector::kUserDataSize, sector::kUserDataSize);
}

}  // namespace

double blockCostBits(std::span<const uint8_t> block, std::span<const uint8_t> base) {
  std::array<uint32_t, 256> counts{};
  if (base.empty()) {
    for (uint8_t byte : block) ++counts[byte];
  } else {
    for (size_t b = 0; b < block.size(); ++b) ++counts[block[b] ^ base[b]];
  }
  const double n = static_cast<double>(block.size());
  double bits = n * std::log2(n > 0 ? n : 1);
  for (uint32_t count : counts) bits -= kEntropy.nLog2n[count];
  return bits < 0 ? 0 : bits;
}

DeltaPlanner::DeltaPlanner(int64_t originalSectors, std::span<const LoadedBase> bases,
                           PatchHeader& header)
    : originalSectors_(originalSectors), bases_(bases), header_(header) {}

void DeltaPlanner::userDataSector(int64_t lba,
                                  std::span<const uint8_t, sector::kUserDataSize> userData) {
  if (!pending_.empty() && lba != pending_.back().lba + 1) decide(true);
  pending_.push_back({lba, std::vector<uint8_t>(userData.begin(), userData.end()),
                      bases_.empty() ? 0.0 : blockCostBits(userData)});
  decide(false);
}

void DeltaPlanner::rawSector(int64_t lba) {
  decide(true);  // a raw sector ends the stretch before it
  header_.RawOverrideLBAs.push_back(lba);
}

void DeltaPlanner::finish() { decide(true); }

double DeltaPlanner::costAgainst(const Pending& sector, const LoadedBase& base, size_t k) const {
  return blockCostBits(sector.userData, baseBlock(base, k));
}

// A base lines up with the first pending sector when the XOR with its first
// block is clearly cheaper than the sector's own data.
void DeltaPlanner::startCandidates() {
  candidates_.clear();
  const Pending& first = pending_.front();
  for (const LoadedBase& base : bases_) {
    if (deltaStreamOf(base.name) == patcher::patch::kStreamCount) continue;
    const double firstBits = costAgainst(first, base, 0);
    if (!(firstBits < kLineUpShare * first.plainBits)) continue;
    const double saved = first.plainBits - firstBits;
    candidates_.push_back({&base, 1, saved, saved, 1, false});
  }
  candidatesStarted_ = true;
}

// The run grows while it keeps paying; it is settled once it has lost too
// much against its best length, has reached the base's end, or has seen the
// whole stretch.
void DeltaPlanner::extend(Candidate& candidate, bool stretchEnded) const {
  if (candidate.settled) return;
  const size_t longest = static_cast<size_t>(candidate.base->run.Count);
  while (candidate.next < pending_.size() && candidate.next < longest) {
    const size_t k = candidate.next++;
    candidate.runningBits += pending_[k].plainBits - costAgainst(pending_[k], *candidate.base, k);
    if (candidate.runningBits > candidate.savedBits + kTieBits) {
      candidate.savedBits = candidate.runningBits;
      candidate.sectors = k + 1;
    } else if (candidate.runningBits < candidate.savedBits - kGiveUpBits) {
      candidate.settled = true;
      return;
    }
  }
  if (candidate.next >= longest || stretchEnded) candidate.settled = true;
}

void DeltaPlanner::decide(bool stretchEnded) {
  while (!pending_.empty()) {
    if (!candidatesStarted_) startCandidates();
    bool settled = true;
    for (Candidate& candidate : candidates_) {
      extend(candidate, stretchEnded);
      settled = settled && candidate.settled;
    }
    if (!settled) return;  // the sectors still to come decide it
    const Candidate* best = nullptr;
    for (const Candidate& candidate : candidates_) {
      if (best == nullptr || candidate.savedBits > best->savedBits) best = &candidate;
    }
    size_t decided = 1;
    if (best == nullptr) {
      carryWhole(pending_.front().lba);
    } else {
      decided = best->sectors;
      (header_.*patcher::patch::kPatchLists[deltaStreamOf(best->base->name)].runs)
          .push_back({pending_.front().lba, static_cast<int64_t>(decided)});
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(decided));
    candidatesStarted_ = false;
  }
}

void DeltaPlanner::carryWhole(int64_t lba) {
  if (lba < originalSectors_) {
    header_.ChangedLBAs.push_back(lba);
    return;
  }
  std::vector<SectorRun>& runs = header_.OtherRuns;
  if (!runs.empty() && runs.back().First + runs.back().Count == lba) {
    ++runs.back().Count;
  } else {
    runs.push_back({lba, 1});
  }
}

}  // namespace mkpatch
