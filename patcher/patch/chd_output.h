// The patched disc as one CHD file instead of disc.cue, Track1.bin and
// Track2.bin: the rebuilt Track 1 and the original Track 2 compressed
// straight from their sources, the rebuilt track never written out.
#pragma once

#include <cstdint>
#include <string>

#include "patcher/fileops/track_source.h"
#include "patcher/patch/patch_format.h"
#include "patcher/patch/sector_writers.h"
#include "patcher/platform/file_system.h"
#include "patcher/progress/progress_observer.h"
#include "patcher/status/status.h"

namespace patcher::patch {

// What the CHD's track list takes from the patch.
struct ChdLayout {
  int64_t track2Pregap = 0;  // frames of Track 2's pregap, stored at its start
};

// Checks, before anything is written, that the patch's disc fits a CHD: a
// cue sheet of a MODE1/2352 track and an AUDIO track, tracks of whole
// 2352-byte sectors, a pregap no longer than Track 2. The pregap is the
// dump's own where the dump says it (a CHD's track list), else the patch's
// cue sheet's. Error: "the patched disc cannot be written as a CHD: CAUSE",
// CAUSE one of "its cue sheet does not list a MODE1/2352 track and an AUDIO
// track", "Track N of N bytes is not a whole number of 2352-byte sectors",
// "Track 2's pregap of N frames is longer than the track", or the cue
// sheet's own ("cue sheet line N cannot be read: LINE"); a CHD dump's own
// errors as its reader words them.
Result<ChdLayout> checkChdOutput(const PatchHeader& header, const fileops::TrackLocation& track2,
                                 platform::FileSystem& fs = platform::systemFileSystem());

// Writes the CHD of the rebuilt Track 1 (the original at `track1` with the
// plan's sectors) and the original Track 2 to `path`, a new file, reading
// the tracks through `opener` and writing through its file system, and
// tells `progress` (when given) the tracks' bytes as they are read for it.
// Errors: the tracks' reading, the file's writing, the writer's.
Status writePatchedChd(const std::string& path, const fileops::TrackLocation& track1,
                       const fileops::TrackLocation& track2, const PatchHeader& header,
                       const SectorPlan& plan, const ChdLayout& layout,
                       fileops::TrackOpener& opener,
                       progress::ProgressObserver* progress = nullptr);

}  // namespace patcher::patch
