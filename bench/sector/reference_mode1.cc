/*
 * Fills a raw Mode 1 sector front to back: sync, header, user data, EDC, then two parity blocks.
 * The order matters, because the EDC covers bytes 0 to 2063 and the parity covers the EDC in turn.
 * The second eccBlock call runs over 52 * 43 = 2236 bytes from byte 12, so it also reads the 172
 * parity bytes that the first call stored at 2076.
 */
#include "bench/sector/reference_mode1.h"

#include <algorithm>
#include <cstring>

namespace patcher::sector::reference {
namespace {

uint8_t bcd(uint64_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

}  // namespace

void eccBlock(std::span<uint8_t, kRawSectorSize> sector, size_t vectorCount, size_t vectorLength,
              size_t startStride, size_t positionStep, size_t parityOffset) {
  const size_t n = vectorCount * vectorLength;
  for (size_t v = 0; v < vectorCount; ++v) {
    size_t p = (v / 2) * startStride + (v % 2);
    uint8_t s = 0;
    uint8_t w = 0;
    for (size_t j = 0; j < vectorLength; ++j) {
      const uint8_t t = sector[12 + p];
      p += positionStep;
      // One subtraction is enough, as the step is smaller than n: in the second block vector 51
      // starts at 2151, and its next position, 2239, becomes 3.
      if (p >= n) p -= n;
      s ^= t;
      w = kEccMul2Table[w ^ t];
    }
    const uint8_t x = kEccDiv3Table[kEccMul2Table[w] ^ s];
    sector[parityOffset + v] = x;
    sector[parityOffset + vectorCount + v] = s ^ x;
  }
}

// Only LBAs of 0 and more; the header of negative ones is the program's own choice.
void buildMode1Sector(int64_t lba, std::span<const uint8_t> userData,
                      std::span<uint8_t, kRawSectorSize> sector) {
  std::copy(kSyncPattern.begin(), kSyncPattern.end(), sector.begin());
  // LBA 200000 gives 200150, stored as 0x44 0x28 0x50.
  const uint64_t a = static_cast<uint64_t>(lba) + 150;
  sector[12] = bcd(a / 4500);
  sector[13] = bcd((a / 75) % 60);
  sector[14] = bcd(a % 75);
  sector[15] = 0x01;
  const size_t given = std::min(userData.size(), kUserDataSize);
  std::copy_n(userData.begin(), given, sector.begin() + 16);
  std::fill(sector.begin() + 16 + static_cast<ptrdiff_t>(given), sector.begin() + 2064, 0);

  uint32_t c = 0;
  for (size_t i = 0; i < 2064; ++i) c = (c >> 8) ^ kEdcTable[(c ^ sector[i]) & 0xFF];
  for (size_t i = 0; i < 4; ++i) sector[2064 + i] = static_cast<uint8_t>(c >> (8 * i));
  for (size_t i = 2068; i < 2076; ++i) sector[i] = 0;

  eccBlock(sector, 86, 24, 2, 86, 2076);
  eccBlock(sector, 52, 43, 86, 88, 2248);
}

}  // namespace patcher::sector::reference
