// The Mode 1 builder in its plain byte-at-a-time form: one table lookup per
// byte for the EDC and for each parity byte read. The measure the program's
// builder is compared against, in the benchmark and, byte for byte, in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/sector/sector_codec.h"

namespace patcher::sector::reference {

void buildMode1Sector(int64_t lba, std::span<const uint8_t> userData,
                      std::span<uint8_t, kRawSectorSize> sector);

void eccBlock(std::span<uint8_t, kRawSectorSize> sector, size_t vectorCount, size_t vectorLength,
              size_t startStride, size_t positionStep, size_t parityOffset);

}  // namespace patcher::sector::reference
