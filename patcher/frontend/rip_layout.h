// A rip: Track 1 kept as its sectors' 2048 bytes of user data (an .iso, or a
// .bin that its cue sheet names MODE1/2048) and Track 2 as a lossless audio
// file (.wav or .flac of CD audio), with or without its 150-frame pregap.
// A cue sheet that names the rip's files is followed where there is one;
// without one the files are found by their sizes. Rebuilt tracks match the
// retail disc only when the rip was exact; the patch's digests judge them,
// as every other dump. A row of the table of layouts (dump_layouts.h).
#pragma once

#include <optional>

#include "patcher/frontend/layout_candidates.h"
#include "patcher/status/status.h"

namespace patcher {

// The messages of a rip that cannot be used, each after "PATH: ".
inline constexpr const char* kCueNamesMissingFile = "the file it names is missing: ";
inline constexpr const char* kCueNamesLink =
    "the file it names is a link, which the program does not follow (name the file itself): ";
inline constexpr const char* kCueNamesFolder = "the file it names is a folder, not a file: ";
inline constexpr const char* kCueNamesDevice =
    "the file it names is a device, pipe or socket, not a file: ";
inline constexpr const char* kLossyAudio =
    "lossy audio cannot give the retail disc's Track 2 byte for byte: rip the audio track "
    "again as WAV or FLAC (lossless), or dump the original disc as Track 1.bin + Track 2.bin";

// The rip among the candidates (walk order): the first cue sheet of a rip
// decides (its files must be there); without one, the first .iso of the
// data track's size, with Track 2 beside it as a track file in any form, a
// .wav or a .flac (the first in walk order). No rip: an empty pair. Errors,
// for a rip that cannot be used: a cue sheet naming a missing file ("CUE:
// the file it names is missing: FILE"), audio that is not CD audio or
// cannot be read ("AUDIO: WAV audio is not CD audio ..."), or beside the
// data track only lossy audio ("AUDIO: lossy audio cannot give ...").
Result<TrackPair> findRip(Candidates& candidates);

// A dropped cue sheet of a rip, or a dropped .iso of the data track's size
// (Track 2 then searched beside it): the pair, or why the rip cannot be
// used. No value when the file is neither.
std::optional<Result<TrackPair>> droppedRip(DroppedFile& file);

}  // namespace patcher
