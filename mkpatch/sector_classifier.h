// Sorting the sectors of the modified Track 1 by how a patch must carry them.
//
// The applier copies the original Track 1, cuts it or extends it with zero
// bytes to the modified track's size, and then rewrites whole sectors. So
// each sector of the modified track (LBA = offset / 2352) is compared with
// what that resize leaves at its place:
//   - the same bytes: nothing to carry;
//   - otherwise, the Mode 1 sector that the program's own builder makes from
//     the sector's user data for its LBA: 2048 bytes of user data;
//   - anything else (Mode 2, damaged parity, a header naming another
//     address, a non-empty odd sector past the end): all 2352 bytes, raw.
// A last, partial sector can only be left as the resize leaves it: a patch
// rewrites whole sectors, and one written there would lengthen the track.
//
// The sorted sectors are handed on as they are found, in ascending LBA
// order, and nothing of them is kept here: memory does not grow with the
// amount of rewritten data.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "mkpatch/input_file.h"
#include "patcher/progress/progress_observer.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/status/status.h"

namespace mkpatch {

struct TrackFacts {
  int64_t bytes = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// Receives every rewritten sector once, LBAs ascending.
class SectorSink {
 public:
  // A sector that the Mode 1 builder makes again from this user data; the
  // span is valid only during the call.
  virtual void userDataSector(
      int64_t lba, std::span<const uint8_t, patcher::sector::kUserDataSize> userData) = 0;
  // A sector that must be carried whole, as the modified track has it.
  virtual void rawSector(int64_t lba) = 0;

 protected:
  ~SectorSink() = default;
};

struct Classification {
  TrackFacts original;  // the original Track 1
  TrackFacts modified;  // the target: the modified Track 1
};

// The original Track 1's sector count. Error: "original Track 1 is not a
// whole number of 2352-byte sectors: PATH (N bytes)".
patcher::Result<int64_t> originalSectorCount(const InputFile& original);

// A patch that gives a Track 1 without a single sector would give a disc
// with no data on it, which patcher would still build and verify. Error:
// "modified Track 1 holds no whole 2352-byte sector: PATH (N bytes)".
patcher::Status checkModifiedHoldsASector(const InputFile& modified);

// Reads both tracks once, front to back, a chunk at a time, measuring both
// digests on the way; each file's size is the one it was opened with. Tells
// `progress` (when given) the bytes of the longer track as they are read.
// Errors: the files' own; "interrupted"; for a partial last sector that
// differs, "modified Track 1 ends inside sector L, whose N bytes differ from
// the original's: a patch rewrites whole sectors only".
patcher::Result<Classification> classifySectors(
    InputFile& original, InputFile& modified, SectorSink& sink,
    patcher::progress::ProgressObserver* progress = nullptr);

}  // namespace mkpatch
