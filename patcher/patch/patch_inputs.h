// What a run reads before it writes anything: the patch's six streams,
// decoded, and the bases' user data from the original Track 1, held whole.
// mkpatch's verifier reads the same bytes in pieces instead and plans and
// builds the sectors from them with the same sector writers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "patcher/fileops/track_excerpts.h"
#include "patcher/fileops/track_source.h"
#include "patcher/patch/patch_format.h"
#include "patcher/patch/sector_writers.h"
#include "patcher/status/status.h"

namespace patcher::patch {

// The six streams, decoded, in stream order.
using DecodedStreams = std::array<std::vector<uint8_t>, kStreamCount>;
// The bases' user data, 2048 bytes a sector, in kPatchBases order; a base
// the metadata does not name holds nothing.
using BaseData = std::array<std::vector<uint8_t>, kBaseCount>;

// Reads the six streams from the open patch's current position (the first
// byte after the metadata) and decodes each before the next is read.
// Errors: "cannot read stream N: CAUSE", "cannot decompress stream N: CAUSE".
Result<DecodedStreams> readPatchStreams(OpenPatch& patch);

// Reads every base that `header` names from the original Track 1 wherever
// its bytes are (opened by `opener`), as readUserSectors does, with its
// errors; the track is closed again before this returns. With `kept`, a base whose raw sectors
// it holds is taken from there, and the track is opened only for the others.
Result<BaseData> readBases(const fileops::TrackLocation& track1, const PatchHeader& header,
                           fileops::TrackOpener& opener,
                           const fileops::TrackExcerpts* kept = nullptr);

// Asks `excerpts` for the raw sectors of every base that `header` names
// (those that readBases reads), within Track 1's listed size.
void wantBases(const PatchHeader& header, fileops::TrackExcerpts& excerpts);

// The streams and bases as the sector plan sees them; both must outlive the plan.
WriterInputs writerInputs(const DecodedStreams& streams, const BaseData& bases);

}  // namespace patcher::patch
