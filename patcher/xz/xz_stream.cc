#include "patcher/xz/xz_stream.h"

#include "patcher/xz/stream_decoder.h"

namespace patcher::xz {

Result<std::vector<uint8_t>> decompressXZ(std::span<const uint8_t> data) {
  // An empty stream is stored as nothing at all; there is no decoder to run.
  if (data.empty()) return std::vector<uint8_t>();
  std::vector<uint8_t> out;
  if (Status s = xz::decodeStreams(data, out); !s.ok()) return s;
  return out;
}

}  // namespace patcher::xz
