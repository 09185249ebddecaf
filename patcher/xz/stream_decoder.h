// The .xz container: streams back to back with padding between them, each a
// header, blocks, an index and a footer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::xz {

// Decodes every stream in non-empty `data` into `out` (cleared first),
// stopping at the first fault.
Status decodeStreams(std::span<const uint8_t> data, std::vector<uint8_t>& out);

}  // namespace patcher::xz
