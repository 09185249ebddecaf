// The ways a player may keep the disc, as one table in the order they are
// searched. A row says how its layout is recognised among candidate files
// (a folder tree's files, or an archive's members, by name and size), what a
// dropped file of it means, and where each track's bytes then are; how a
// track is opened follows from its location's kind (fileops/track_source.h).
// The folder search, the dropped file and the archive search all run over
// this table. The sizes only choose the files; the patch's digests judge
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "patcher/frontend/layout_candidates.h"
#include "patcher/status/status.h"

namespace patcher {

struct DumpLayout {
  std::string_view name;  // as the guide's table of layouts names it
  bool inArchives;        // whether it is also looked for among an archive's members
  // The layout among the candidates, the first of its files in their order:
  // a complete pair; else an incomplete one (what was found of it, or
  // nothing); or the fault of a candidate of this layout that cannot be
  // used, which the search reports only when no layout is found.
  Result<TrackPair> (*find)(Candidates& candidates);
  // A dropped file of this layout: its pair (complete, or with Track 2 not
  // found), or why it cannot be the disc. No value when the file is not of
  // this layout.
  std::optional<Result<TrackPair>> (*dropped)(DroppedFile& file);
};

// Every layout, in the order of the search.
std::span<const DumpLayout> dumpLayouts();

// The first layout among the candidates (in an archive, the layouts that
// are read there): `pair` is complete then. Otherwise `fault` is the first
// fault a layout found, and `pair` what was found of the first layout that
// found a part of itself.
struct LayoutSearch {
  TrackPair pair;
  std::optional<Status> fault;
};
LayoutSearch searchLayouts(Candidates& candidates);

// The layout of a dropped file, by the table's dropped rules in order; no
// value when no layout claims it.
std::optional<Result<TrackPair>> droppedLayout(DroppedFile& file);

// Track 2 in a file of its own in any of the forms a track file may have
// (a plain .bin, sectors with subchannel, an .ecm that decodes to it), the
// first in the candidates' order other than `exclude`.
std::optional<fileops::TrackLocation> track2InOwnFile(Candidates& candidates,
                                                      const std::string& exclude);

// Track 2 beside a dropped Track 1 at `track1`: with `plainFirst`, the
// first .bin of its size wherever it lies, else (or without) the first file
// holding it in any form, as track2InOwnFile; no value when there is none.
// Error: when there is none, the fault of a damaged ECM file beside it.
Result<std::optional<fileops::TrackLocation>> track2Beside(Candidates& candidates,
                                                           const std::string& track1,
                                                           bool plainFirst);

// The first ".bin" candidate of exactly `size` bytes, or "".
std::string firstBinOfSize(const Candidates& candidates, int64_t size);

}  // namespace patcher
