// Dumps kept in archives (.zip, .7z, tar), searched only after every layout
// of loose files has found nothing. Inside an archive the same layouts are
// looked for in the same order, by the members' names and the sizes their
// headers give, without extracting anything: split, merged, CHD (refused
// when read: it needs reads at any offset), then the other layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patcher/frontend/other_layouts.h"
#include "patcher/frontend/track_discovery.h"
#include "patcher/status/status.h"

namespace patcher {

// "PATH: " in front: a dropped archive with nothing of the disc inside.
inline constexpr const char* kNoDumpInArchive =
    "this archive holds no dump of the disc in a layout the program reads (see the table of "
    "layouts in PLAYERS.md)";

// The first archive among `files` (walk order) holding a layout, as its
// pair; else the first archive whose members cannot be listed (a
// password-protected, split or damaged one), with no members named, so that
// the run reports why; else an empty pair.
TrackPair findInArchives(const std::vector<WalkedFile>& files, int64_t track1Size,
                         int64_t track2Size);

// A dropped archive: the layout inside it, or the archive's fault, or, when
// it holds no layout, "PATH: " archive::kPasswordProtected (some member is
// locked) or "PATH: " kNoDumpInArchive.
Result<TrackPair> droppedArchive(const std::string& path);

}  // namespace patcher
