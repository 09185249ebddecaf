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

struct DeltaRun {
  const LoadedBase* base = nullptr;
  size_t sectors = 0;
  double savedBits = 0;
};

class Planner {
 public:
  Planner(const RewrittenSectors& sectors, int64_t originalSectors,
          std::span<const LoadedBase> bases, PatchHeader& header)
      : sectors_(sectors), originalSectors_(originalSectors), bases_(bases), header_(header) {
    plainBits_.reserve(sectors.userDataLBAs.size());
    for (size_t i = 0; i < sectors.userDataLBAs.size(); ++i) {
      plainBits_.push_back(bases.empty() ? 0.0 : blockCostBits(userData(i)));
    }
  }

  StreamPlan plan() {
    const std::vector<int64_t>& lbas = sectors_.userDataLBAs;
    for (size_t start = 0; start < lbas.size();) {
      size_t end = start + 1;  // one past the stretch of consecutive LBAs
      while (end < lbas.size() && lbas[end] == lbas[end - 1] + 1) ++end;
      planStretch(start, end);
      start = end;
    }
    for (size_t i = 0; i < sectors_.rawLBAs.size(); ++i) {
      header_.RawOverrideLBAs.push_back(sectors_.rawLBAs[i]);
      streams_[patcher::patch::RawSectorStream].push_back(
          {std::span(sectors_.rawSectors).subspan(i * sector::kRawSectorSize, sector::kRawSectorSize),
           {}});
    }
    return std::move(streams_);
  }

 private:
  std::span<const uint8_t> userData(size_t i) const {
    return std::span(sectors_.userData).subspan(i * sector::kUserDataSize, sector::kUserDataSize);
  }
  static std::span<const uint8_t> baseBlock(const LoadedBase& base, size_t k) {
    return std::span(base.userData).subspan(k * sector::kUserDataSize, sector::kUserDataSize);
  }

  // Sectors [start, end) have consecutive LBAs.
  void planStretch(size_t start, size_t end) {
    for (size_t i = start; i < end;) {
      std::optional<DeltaRun> best;
      for (const LoadedBase& base : bases_) {
        std::optional<DeltaRun> run = deltaRunAt(base, i, end);
        if (run && (!best || run->savedBits > best->savedBits)) best = run;
      }
      if (!best) {
        carryWhole(i);
        ++i;
        continue;
      }
      const size_t stream = deltaStreamOf(best->base->name);
      (header_.*patcher::patch::kPatchLists[stream].runs)
          .push_back({sectors_.userDataLBAs[i], static_cast<int64_t>(best->sectors)});
      for (size_t k = 0; k < best->sectors; ++k) {
        streams_[stream].push_back({userData(i + k), baseBlock(*best->base, k)});
      }
      i += best->sectors;
    }
  }

  // The most profitable run against `base` that starts at sector i, if the
  // base's first block lines up there.
  std::optional<DeltaRun> deltaRunAt(const LoadedBase& base, size_t i, size_t end) const {
    if (deltaStreamOf(base.name) == patcher::patch::kStreamCount) return std::nullopt;
    const double firstBits = blockCostBits(userData(i), baseBlock(base, 0));
    if (!(firstBits < kLineUpShare * plainBits_[i])) return std::nullopt;
    DeltaRun run{&base, 1, plainBits_[i] - firstBits};
    const size_t longest = std::min(end - i, static_cast<size_t>(base.run.Count));
    double saved = run.savedBits;
    for (size_t k = 1; k < longest; ++k) {
      saved += plainBits_[i + k] - blockCostBits(userData(i + k), baseBlock(base, k));
      if (saved > run.savedBits + kTieBits) {
        run.savedBits = saved;
        run.sectors = k + 1;
      } else if (saved < run.savedBits - kGiveUpBits) {
        break;
      }
    }
    return run;
  }

  void carryWhole(size_t i) {
    const int64_t lba = sectors_.userDataLBAs[i];
    if (lba < originalSectors_) {
      header_.ChangedLBAs.push_back(lba);
      streams_[patcher::patch::ChangedSectorStream].push_back({userData(i), {}});
      return;
    }
    std::vector<SectorRun>& runs = header_.OtherRuns;
    if (!runs.empty() && runs.back().First + runs.back().Count == lba) {
      ++runs.back().Count;
    } else {
      runs.push_back({lba, 1});
    }
    streams_[patcher::patch::AppendedRunStream].push_back({userData(i), {}});
  }

  const RewrittenSectors& sectors_;
  const int64_t originalSectors_;
  const std::span<const LoadedBase> bases_;
  PatchHeader& header_;
  std::vector<double> plainBits_;  // cost of each user-data sector carried whole
  StreamPlan streams_;
};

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

StreamPlan planPatch(const RewrittenSectors& sectors, int64_t originalSectors,
                     std::span<const LoadedBase> bases, PatchHeader& header) {
  return Planner(sectors, originalSectors, bases, header).plan();
}

}  // namespace mkpatch
