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
//
// The planner takes the sorted sectors as they come and decides each as
// soon as what follows can no longer change the decision. It keeps only the
// sectors still undecided: at most as many as the longest base has, none
// without bases. The lists alone say what each stream holds.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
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

// Fills the six lists of `header` (changed_lbas, prg_files, chr_files,
// w_files, other_runs, raw_override_lbas; each LBA in exactly one, every list
// ascending). Without bases there are no delta runs; a base whose name is
// none of kPatchBases' is not used. `bases` and `header`
// must outlive the planner; the lists are complete after finish().
class DeltaPlanner final : public SectorSink {
 public:
  DeltaPlanner(int64_t originalSectors, std::span<const LoadedBase> bases,
               patcher::patch::PatchHeader& header);

  void userDataSector(int64_t lba,
                      std::span<const uint8_t, patcher::sector::kUserDataSize> userData) override;
  void rawSector(int64_t lba) override;
  // Decides the sectors still waiting: no more follow.
  void finish();

 private:
  struct Pending {
    int64_t lba;
    std::vector<uint8_t> userData;
    double plainBits;  // its cost carried whole
  };
  // A possible delta run against one base from the first pending sector.
  struct Candidate {
    const LoadedBase* base;
    size_t sectors = 1;      // the run's best length so far
    double savedBits = 0;    // what that length saves
    double runningBits = 0;  // what the sectors looked at so far save
    size_t next = 1;         // the next pending sector to look at
    bool settled = false;    // no later sector can change it
  };

  // Decides from the front of the stretch while the decisions are settled;
  // `stretchEnded`: no more sectors join it.
  void decide(bool stretchEnded);
  void extend(Candidate& candidate, bool stretchEnded) const;
  void startCandidates();
  void carryWhole(int64_t lba);
  double costAgainst(const Pending& sector, const LoadedBase& base, size_t k) const;

  const int64_t originalSectors_;
  const std::span<const LoadedBase> bases_;
  patcher::patch::PatchHeader& header_;
  std::deque<Pending> pending_;        // consecutive LBAs, not yet decided
  std::vector<Candidate> candidates_;  // for pending_.front(), in base order
  bool candidatesStarted_ = false;
};

// The order-0 entropy of `block` in bits (0 for a block of one repeated
// byte), of `block` XOR `base` when `base` is given.
double blockCostBits(std::span<const uint8_t> block, std::span<const uint8_t> base = {});

}  // namespace mkpatch
