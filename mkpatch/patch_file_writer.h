// Writing a patch file: the 16-byte preamble, the metadata as JSON and the
// six stored streams, in the one layout that patcher reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "patcher/patch/patch_format.h"
#include "patcher/platform/file.h"
#include "patcher/status/status.h"

namespace mkpatch {

// The metadata object: every member of kMetadataMembers in its order, compact.
// Texts must be valid UTF-8 (a reader turns anything else into U+FFFD).
std::string metadataJson(const patcher::patch::PatchHeader& header);

// Writes the whole patch into `file` (new and empty) and closes it:
// `header`, with its StreamSizes already set, then each stream copied from
// the start of its file of `streams`, StreamSizes[i] bytes of it.
// Errors: the files' own; "interrupted".
patcher::Status writePatchFile(
    patcher::platform::File& file, const patcher::patch::PatchHeader& header,
    std::array<patcher::platform::File, patcher::patch::kStreamCount>& streams);

}  // namespace mkpatch
