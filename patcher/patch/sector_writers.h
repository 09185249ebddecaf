// The four writers that put new sectors into the output Track 1, in place.
// Each writes one whole 2352-byte sector per entry at LBA x 2352 and returns
// the first write error. Before writing anything, each checks that its
// stream (and base) hold every block its list needs, so no writer ever reads
// past them; the pipeline runs the same checks before creating any output.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "patcher/patch/patch_format.h"
#include "patcher/platform/file.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/status/status.h"

namespace patcher::patch {

using SectorBuffer = std::span<uint8_t, sector::kRawSectorSize>;

// Input checks for a patch, run before anything is written. Each names the
// metadata list (and stream or base) found wanting: a negative count, an
// address whose byte offset cannot be represented, a stream shorter than its
// list needs, a delta run longer than its base.
Status checkChangedSectors(std::span<const int64_t> lbas, std::span<const uint8_t> stream,
                           std::string_view listName, int streamNumber);
Status checkDeltaRuns(std::span<const SectorRun> runs, std::span<const uint8_t> deltaStream,
                      std::span<const uint8_t> base, std::string_view listName,
                      int streamNumber, std::string_view baseName);
Status checkAppendedRuns(std::span<const SectorRun> runs, std::span<const uint8_t> stream,
                         std::string_view listName, int streamNumber);
Status checkRawSectors(std::span<const int64_t> lbas, std::span<const uint8_t> stream,
                       std::string_view listName, int streamNumber);

// Entry i of `lbas` gets user data block i of the changed-sector stream.
Status writeChangedSectors(platform::File& track, std::span<const int64_t> lbas,
                           std::span<const uint8_t> stream, SectorBuffer sector);

// Sector first+k of each run gets the next delta block XOR base block k: the
// base restarts with every run, the delta stream runs on.
Status writeDeltaRuns(platform::File& track, std::span<const SectorRun> runs,
                      std::span<const uint8_t> deltaStream, std::span<const uint8_t> base,
                      SectorBuffer sector);

// Sector first+m of each run gets the next user data block of the stream.
Status writeAppendedRuns(platform::File& track, std::span<const SectorRun> runs,
                         std::span<const uint8_t> stream, SectorBuffer sector);

// Entry i of `lbas` gets raw sector i of the stream, unchanged.
Status writeRawSectors(platform::File& track, std::span<const int64_t> lbas,
                       std::span<const uint8_t> stream);

}  // namespace patcher::patch
