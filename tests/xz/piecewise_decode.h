// The decoder's other way in: XzReader over data it reads in pieces, for
// holding its outcome against decompressXZ's.
#pragma once

#include <string>

#include "patcher/status/status.h"
#include "tests/xz/stream_builder.h"

namespace patcher::xz::test_support {

// Everything XzReader hands on for `data`, joined, or its fault.
Result<Bytes> decodeInPieces(const Bytes& data);

// "ok:" and the decoded bytes, or the fault's message, the same through
// decompressXZ and XzReader; otherwise a text that names both.
std::string outcomeBothWays(const Bytes& data);

}  // namespace patcher::xz::test_support
