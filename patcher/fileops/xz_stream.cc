/*
 * Returns an empty vector for empty input and an error status for any other input.
 */
#include "patcher/fileops/xz_stream.h"

namespace patcher::fileops {

Result<std::vector<uint8_t>> decompressXZ(std::span<const uint8_t> data) {
  if (data.empty()) return std::vector<uint8_t>();
  return Status::error("not built yet");
}

}  // namespace patcher::fileops
