// What the program needs to know from a cue sheet: each track's mode, the
// frames of pregap stored at the start of its file (INDEX 00 to INDEX 01),
// the frames of pregap no file stores (PREGAP), and the file it is in. A CHD
// written from the patch's cue sheet needs the first two; a player's rip is
// found through the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::patch {

// The most minutes a time ("mm:ss:ff") can have: the two digits of a CD's
// own addresses. Every frame count below is at most that many minutes' worth
// (449,999 frames), so any count times any sector size fits in 64 bits.
inline constexpr int64_t kMostCueMinutes = 99;

struct CueTrack {
  int number = 0;
  std::string mode;               // in upper case: "MODE1/2352", "AUDIO", ...
  int64_t pregapFrames = 0;       // INDEX 01 minus INDEX 00, 0 without INDEX 00
  int64_t addedPregapFrames = 0;  // the PREGAP command's, 0 without one
  std::string file;      // the last FILE's name before the track, as written; empty without one
  std::string fileType;  // that FILE's type: "BINARY", "WAVE", "MP3", ...
};

// The TRACK entries of `cue` in order. Lines other than FILE, TRACK, INDEX
// and PREGAP are passed over; a FILE name may be quoted (and hold blanks)
// or a single word; a FILE or PREGAP line that cannot be read (a time past
// kMostCueMinutes among them) adds nothing. Error: "cue sheet line N cannot be
// read: LINE" for a TRACK or INDEX line that is not "TRACK nn MODE" or
// "INDEX nn mm:ss:ff" (at most kMostCueMinutes), or an INDEX before any TRACK;
// LINE as text::shownName shows it.
Result<std::vector<CueTrack>> readCueTracks(std::string_view cue);

}  // namespace patcher::patch
