// Checking a written patch the way the applier will read it: re-opened from
// disk with patcher's own reader and .xz decoder, never from the encoder's
// data in memory.
#pragma once

#include <string>

#include "patcher/patch/patch_format.h"
#include "patcher/platform/file_system.h"
#include "patcher/progress/progress_observer.h"
#include "patcher/status/status.h"

namespace mkpatch {

// Opens `patchPath`, checks that its metadata decodes to exactly `expected`
// and plans the sectors with the applier's own planSectorWrites, against the
// streams' and bases' sizes. Then reads, a chunk at a time, the track that
// the applier would write, through the applier's own PatchedTrack (the
// original resized to the target, every planned sector made by
// buildPlannedSector, the last writer winning), and compares it with the
// modified Track 1 byte for byte, its
// size and its SHA-256 with the metadata's; the streams are decoded and the
// bases read in pieces as the sectors need them (StreamedInputs), and every
// stream to its end, so memory does not grow with the patch. No image is
// written.
// Errors carry "verification failed: " and what failed. Files are read
// through `fs`; `progress` (when given) is told the patched track's bytes as
// they are compared.
patcher::Status verifyPatch(
    const std::string& patchPath, const patcher::patch::PatchHeader& expected,
    const std::string& originalTrack1Path, const std::string& modifiedTrack1Path,
    patcher::platform::FileSystem& fs = patcher::platform::systemFileSystem(),
    patcher::progress::ProgressObserver* progress = nullptr);

}  // namespace mkpatch
