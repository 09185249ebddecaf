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
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mkpatch/progress.h"
#include "patcher/status/status.h"

namespace mkpatch {

struct TrackFacts {
  int64_t bytes = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// The sectors a patch must rewrite, both lists ascending, no LBA in both.
struct RewrittenSectors {
  std::vector<int64_t> userDataLBAs;
  std::vector<uint8_t> userData;  // 2048 bytes per entry of userDataLBAs, in order
  std::vector<int64_t> rawLBAs;
  std::vector<uint8_t> rawSectors;  // 2352 bytes per entry of rawLBAs, in order
};

struct Classification {
  TrackFacts original;  // the original Track 1
  TrackFacts modified;  // the target: the modified Track 1
  int64_t originalSectors = 0;
  RewrittenSectors sectors;
};

// Reads both tracks once, front to back, a chunk at a time, measuring both
// digests on the way. Errors: the files' own; "original Track 1 is not a
// whole number of 2352-byte sectors: PATH (N bytes)"; for a partial last
// sector that differs, "modified Track 1 ends inside sector L, whose N bytes
// differ from the original's: a patch rewrites whole sectors only".
patcher::Result<Classification> classifySectors(const std::string& originalPath,
                                                const std::string& modifiedPath, Progress& progress);

}  // namespace mkpatch
