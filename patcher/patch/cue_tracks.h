// What a CHD needs to know from the patch's cue sheet: each track's mode and
// the frames of pregap stored at the start of its file (INDEX 00 to INDEX 01).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::patch {

struct CueTrack {
  int number = 0;
  std::string mode;          // as the cue sheet writes it: "MODE1/2352", "AUDIO", ...
  int64_t pregapFrames = 0;  // INDEX 01 minus INDEX 00, 0 without INDEX 00
};

// The TRACK entries of `cue` in order. Lines other than TRACK and INDEX are
// passed over. Error: "cue sheet line N cannot be read: LINE" for a TRACK or
// INDEX line that is not "TRACK nn MODE" or "INDEX nn mm:ss:ff", or an INDEX
// before any TRACK.
Result<std::vector<CueTrack>> readCueTracks(std::string_view cue);

}  // namespace patcher::patch
