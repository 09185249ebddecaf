// Checking a raw sector against its own codes: the builder's sector for the
// same address and user data has to be the sector itself, byte for byte, so
// the check and the builder can never disagree about a field.
#include <algorithm>
#include <array>

#include "patcher/sector/sector_codec.h"

namespace patcher::sector {
namespace {

// Minutes from here on stand for the lead-in, before minute 0, as the builder
// writes negative LBAs (LBA -151 is 99:59:74).
constexpr int64_t kFirstLeadInMinute = 90;
constexpr int64_t kMinutesAround = 100;

int64_t bcdDigits(uint8_t byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

}  // namespace

int64_t addressedLba(std::span<const uint8_t, mode1::kHeader.size> header) {
  using namespace mode1;
  const int64_t minutes = bcdDigits(header[0]);
  const int64_t frames = minutes * kFramesPerMinute + bcdDigits(header[1]) * kFramesPerSecond +
                         bcdDigits(header[2]) - kAddressLead;
  return minutes >= kFirstLeadInMinute ? frames - kMinutesAround * kFramesPerMinute : frames;
}

Mode1Check checkMode1Sector(std::span<const uint8_t, kRawSectorSize> sector, int64_t& addressed) {
  if (!std::equal(kSyncPattern.begin(), kSyncPattern.end(), sector.begin())) {
    return Mode1Check::kNoSync;
  }
  addressed = addressedLba(sector.subspan<mode1::kHeader.offset, mode1::kHeader.size>());
  std::array<uint8_t, kRawSectorSize> rebuilt;
  buildMode1Sector(addressed, sector.subspan<mode1::kUserData.offset, mode1::kUserData.size>(),
                   rebuilt);
  return std::equal(rebuilt.begin(), rebuilt.end(), sector.begin()) ? Mode1Check::kConsistent
                                                                    : Mode1Check::kFailsItsCodes;
}

}  // namespace patcher::sector
