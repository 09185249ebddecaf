// The patch run after the patch is open: checks, verification of the
// originals, stream decoding, the output directory and the rebuilt track.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "patcher/patch/patch_format.h"
#include "patcher/status.h"

namespace patcher::patch {

using DecodedStreams = std::array<std::vector<uint8_t>, StreamCount>;

// Reads streams 0..5 from the open patch's current position and decodes each
// before the next is read.
Result<DecodedStreams> readPatchStreams(OpenPatch& patch);

}  // namespace patcher::patch
