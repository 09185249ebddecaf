// The patch metadata reader: one pass over the JSON bytes straight into a
// PatchHeader, with no document tree in between. json_scanner.h reads the
// JSON; this is the schema: which member fills which field, and how.
//
// Our own reader rather than a JSON library, because the metadata's meaning
// depends on details that libraries decide differently: invalid UTF-8 and lone
// surrogates become U+FFFD, a byte order mark is refused, member names match
// without regard to case (Unicode simple case folding) when no key matches
// exactly, repeated members are decoded again over the earlier result with
// `bases` merged, null leaves a value as it was, and integers must be plain
// decimal integers within the signed 64-bit range.
#pragma once

#include <cstdint>
#include <span>

#include "patcher/patch/patch_format.h"
#include "patcher/status/status.h"

namespace patcher::patch {

// Decodes `json` into `header`, which should start out default-constructed.
// Nesting depth is bounded only by the input's size: nothing recurses.
// On error `header` holds a partial result that must not be used; the
// message says what was wrong and at which byte offset.
Status decodeMetadata(std::span<const uint8_t> json, PatchHeader& header);

}  // namespace patcher::patch
