// Finding the user's two original tracks: from a dropped folder or file, or
// from a folder typed (or dragged) at the prompt. Three layouts are taken:
// two track files (the split layout, found by their exact byte sizes), one
// merged .bin holding Track 1 then Track 2 (found by the sum of the sizes),
// and a CHD image whose CD track list is the disc's. Whether the tracks are
// the right ones is checked later against the patch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "patcher/fileops/track_source.h"
#include "patcher/patch/disc_sizes.h"
#include "patcher/status/status.h"

namespace patcher {

// How the two tracks are held.
enum class TrackLayout {
  kSplit,       // one file per track
  kMerged,      // one .bin: Track 1, then Track 2 right after it
  kChd,         // one CHD image with the two tracks
  kSubchannel,  // one file of 2448-byte sectors (each with its subchannel): Track 1, then Track 2
  kEcm,         // one ECM file that decodes to Track 1, then Track 2
};

// How one track's file of the split layout holds it.
enum class TrackForm {
  kPlain,       // 2352-byte sectors, as on the disc
  kSubchannel,  // 2448-byte sectors: each sector's 2352 bytes, then its 96 subchannel bytes
  kEcm,         // an ECM file that decodes to the track
  kUserData,    // Track 1 as 2048-byte sectors of user data (an ISO), rebuilt into raw ones
  kWav,         // Track 2 as a WAV file of CD audio
  kFlac,        // Track 2 as a FLAC file of CD audio
};

// An empty member means not found. In the layouts of one file (merged,
// CHD, subchannel, ECM) both paths name it.
struct TrackPair {
  std::string Track1Path;
  std::string Track2Path;
  TrackLayout Layout = TrackLayout::kSplit;
  TrackForm Track1Form = TrackForm::kPlain;  // the split layout only
  TrackForm Track2Form = TrackForm::kPlain;
  int64_t Track2Silence = 0;  // kWav, kFlac: bytes of pregap the rip left out, supplied as silence
  // A layout inside an archive: both paths name the archive, and these its
  // members that hold the layout's files (empty for an archive that cannot
  // be read, whose fault the run then reports).
  bool InArchive = false;
  std::string Track1Member;
  std::string Track2Member;
  bool operator==(const TrackPair&) const = default;
};

// "204,813": counts and sizes as the messages and the guide show them.
std::string withThousands(int64_t value);

// A dropped path without the quotes and spaces around it; a tab stays.
std::string_view trimDroppedPath(std::string_view path);
// A typed line without the Unicode white space around it, then without
// the quotes around what is left (so spaces inside the quotes stay).
std::string_view trimTypedLine(std::string_view line);

// The track pair for the interactive run. With positional arguments the
// first one is used as given; with none, prints the banner and the prompt
// and reads one line from standard input. What cannot be found comes back
// empty. Errors: a dropped or typed path that is neither a folder nor a
// regular file ("stat PATH: a device, pipe or socket, not a file"), a
// dropped CHD whose track list is not the disc's ("PATH: this CHD holds
// ...; the retail disc is ..."), and, where no layout is found, a rip that
// cannot be used (see findRip).
Result<TrackPair> locateTrackPair(const std::vector<std::string>& positional);

// Walks the tree at `folder` (pre-order, names in byte order, unreadable
// folders skipped) and takes the first ".bin" file of each size. Only
// regular files are looked at: links are passed over and never followed,
// like devices, pipes and sockets, whatever their names. The walk always
// runs to its end. Only when it ends without both tracks are the same
// entries taken again in the same order: the first ".bin" of both sizes
// together is a merged dump, else the first ".chd" whose track list is the
// disc's (a MODE1_RAW track of track1Size / 2352 frames, then an AUDIO
// track of track2Size / 2352 frames with its pregap stored among them, as
// the split layout's Track 2 holds it), else the first ".chd" whose track
// list cannot be read at all (so that the run reports why). Never fails.
TrackPair findTrackPairInDir(const std::string& folder, int64_t track1Size, int64_t track2Size);

// Where each track's bytes are for a pair found here: whole files, the two
// parts of a merged file (Track 1's size, then Track 2's), or tracks 1 and 2
// of a CHD.
std::pair<fileops::TrackLocation, fileops::TrackLocation> trackLocations(
    const TrackPair& pair, int64_t track1Size = kTrack1Size, int64_t track2Size = kTrack2Size);

}  // namespace patcher
