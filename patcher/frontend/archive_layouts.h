// Dumps kept in archives (.zip, .7z, tar), searched only after every layout
// of loose files has found nothing. Inside an archive the layouts that can
// be read there are looked for in the table's order, by the members' names
// and the sizes their headers give, without extracting anything. A row of
// the table of layouts (dump_layouts.h).
#pragma once

#include <optional>

#include "patcher/frontend/layout_candidates.h"
#include "patcher/status/status.h"

namespace patcher {

// "PATH: " in front: a dropped archive with nothing of the disc inside.
inline constexpr const char* kNoDumpInArchive =
    "this archive holds no dump of the disc in a layout the program reads (see the table of "
    "layouts in PLAYERS.md)";

// The first archive among the candidates (walk order) holding a layout, as
// its pair; else the first archive whose members cannot be listed (a
// password-protected, split or damaged one), with no members named, so that
// the run reports why; else an empty pair.
Result<TrackPair> findInArchives(Candidates& candidates);

// A dropped archive (or the first part of a split one): the layout inside
// it, or the archive's fault, or, when it holds no layout, "PATH: "
// archive::kPasswordProtected (some member is locked) or "PATH: "
// kNoDumpInArchive. No value for a file of no archive's name.
std::optional<Result<TrackPair>> droppedArchive(DroppedFile& file);

}  // namespace patcher
