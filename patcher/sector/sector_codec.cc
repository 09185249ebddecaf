/*
 * buildMode1Sector leaves its sector untouched, and readUserSectors answers every call with an
 * error Status.
 */
#include "patcher/sector/sector_codec.h"

namespace patcher::sector {

void buildMode1Sector(int64_t, std::span<const uint8_t>, std::span<uint8_t, RawSectorSize>) {}

Result<std::vector<uint8_t>> readUserSectors(platform::File&, int64_t, int64_t) {
  return Status::error("not built yet");
}

}  // namespace patcher::sector
