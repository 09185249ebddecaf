// Building Mode 1 sectors. Every rewritten sector of a patch run passes
// through here, so the EDC and the parity are computed several bytes at a
// time; the results are the same as the byte-at-a-time definitions give.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "patcher/sector/sector_codec.h"

namespace patcher::sector {
namespace {

constexpr size_t kEccPositionOrigin = mode1::kHeader.offset;

// The two parity blocks: P over header, user data, EDC and zero field; Q over
// all of that plus P, so Q has to be computed after P.
struct EccBlockShape {
  size_t vectorCount, vectorLength, startStride, positionStep, parityOffset;
};
constexpr EccBlockShape kPBlock{86, 24, 2, 86, mode1::kPParity.offset};
constexpr EccBlockShape kQBlock{52, 43, 86, 88, mode1::kQParity.offset};
static_assert(2 * kPBlock.vectorCount == mode1::kPParity.size &&
              kPBlock.vectorCount * kPBlock.vectorLength ==
                  mode1::kPParity.offset - kEccPositionOrigin);
static_assert(2 * kQBlock.vectorCount == mode1::kQParity.size &&
              kQBlock.vectorCount * kQBlock.vectorLength ==
                  mode1::kQParity.offset - kEccPositionOrigin);

// --- kHeader ------------------------------------------------------------------

// kHeader byte: v as two BCD digits; values of 100 and more keep their low 8 bits.
uint8_t bcd(uint64_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

void writeHeader(uint8_t* header, int64_t lba) {
  using namespace mode1;
  // Floor division first, so that adding the lead cannot overflow.
  int64_t minutes = lba / kFramesPerMinute;
  int64_t frames = lba % kFramesPerMinute;
  if (frames < 0) {
    frames += kFramesPerMinute;
    --minutes;
  }
  frames += kAddressLead;
  if (frames >= kFramesPerMinute) {
    frames -= kFramesPerMinute;
    ++minutes;
  }
  // Before 00:00:00 the minutes wrap to 99 and below.
  if (minutes < 0) minutes = (minutes % 100 + 100) % 100;
  header[0] = bcd(static_cast<uint64_t>(minutes));
  header[1] = bcd(static_cast<uint64_t>(frames / kFramesPerSecond));
  header[2] = bcd(static_cast<uint64_t>(frames % kFramesPerSecond));
  header[3] = 0x01;  // mode 1
}

// --- EDC ---------------------------------------------------------------------

// Slice k maps a byte to the CRC state after it and k further zero bytes, so
// sixteen bytes fold into the state with sixteen independent lookups.
constexpr size_t kEdcSliceCount = 16;
constexpr std::array<std::array<uint32_t, 256>, kEdcSliceCount> makeEdcSlices() {
  std::array<std::array<uint32_t, 256>, kEdcSliceCount> slices{};
  slices[0] = kEdcTable;
  for (size_t k = 1; k < kEdcSliceCount; ++k) {
    for (size_t i = 0; i < 256; ++i) {
      const uint32_t previous = slices[k - 1][i];
      slices[k][i] = (previous >> 8) ^ kEdcTable[previous & 0xFF];
    }
  }
  return slices;
}
constexpr auto kEdcSlices = makeEdcSlices();

uint32_t loadLittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The four bytes of `word`, as the bytes that are still `after` bytes from the end.
uint32_t foldWord(uint32_t word, size_t after) {
  return kEdcSlices[after + 3][word & 0xFF] ^ kEdcSlices[after + 2][(word >> 8) & 0xFF] ^
         kEdcSlices[after + 1][(word >> 16) & 0xFF] ^ kEdcSlices[after][word >> 24];
}

uint32_t computeEdc(uint32_t c, const uint8_t* data, size_t size) {
  for (; size >= kEdcSliceCount; data += kEdcSliceCount, size -= kEdcSliceCount) {
    c = foldWord(c ^ loadLittleEndian32(data), 12) ^ foldWord(loadLittleEndian32(data + 4), 8) ^
        foldWord(loadLittleEndian32(data + 8), 4) ^ foldWord(loadLittleEndian32(data + 12), 0);
  }
  for (; size > 0; ++data, --size) c = (c >> 8) ^ kEdcTable[(c ^ *data) & 0xFF];
  return c;
}

// --- Parity ------------------------------------------------------------------

// Each byte of a word is one vector's accumulator ("lane").
constexpr uint64_t kLaneLowBits = 0x0101010101010101;

// x·2 in GF(2^8) in every lane at once: shift each byte left and reduce the
// bytes whose top bit fell out. Same as kEccMul2Table, lane by lane.
constexpr uint64_t mul2Lanes(uint64_t x) {
  const uint64_t overflow = (x >> 7) & kLaneLowBits;
  return ((x & (0x7F * kLaneLowBits)) << 1) ^ (overflow * (kEccFieldPolynomial & 0xFF));
}
static_assert(mul2Lanes(0x80FF017F00020340) == 0x1DE302FE00040680);

// Vectors coded together; even, so that even/odd vector pairs stay together.
constexpr size_t kLaneGroup = 64;
constexpr size_t kLaneWords = kLaneGroup / 8;

}  // namespace

void eccBlock(std::span<uint8_t, kRawSectorSize> sector, size_t vectorCount, size_t vectorLength,
              size_t startStride, size_t positionStep, size_t parityOffset) {
  const size_t positionCount = vectorCount * vectorLength;
  assert(vectorCount % 2 == 0 && startStride % 2 == 0 && positionStep % 2 == 0);
  assert(kEccPositionOrigin + positionCount <= kRawSectorSize);
  assert(parityOffset + 2 * vectorCount <= kRawSectorSize);
  if (positionCount == 0) {
    // Empty vectors: both parity bytes are zero.
    std::fill_n(sector.begin() + static_cast<ptrdiff_t>(parityOffset), 2 * vectorCount, 0);
    return;
  }
  assert(vectorCount / 2 * startStride <= positionCount);  // a step wraps once at most
  const uint8_t* positions = sector.data() + kEccPositionOrigin;
  const size_t stride = startStride % positionCount;
  const size_t step = positionStep % positionCount;

  for (size_t first = 0; first < vectorCount; first += kLaneGroup) {
    const size_t lanes = std::min(kLaneGroup, vectorCount - first);
    const size_t words = (lanes + 7) / 8;
    uint64_t sum[kLaneWords] = {};
    uint64_t weighted[kLaneWords] = {};
    // The group's bytes of one step when they do not lie side by side in the
    // sector. Lanes past `lanes` stay zero and are never written out.
    alignas(8) uint8_t gathered[kLaneGroup] = {};
    // Position read by vector `first` at the current step.
    size_t row = (first / 2) * startStride % positionCount;

    for (size_t j = 0; j < vectorLength; ++j) {
      const uint8_t* data = gathered;
      if (stride == 2 && row + 8 * words <= positionCount) {
        data = positions + row;  // vectors side by side: read the sector directly
      } else {
        // Pair i / 2 is at row + (i / 2) x stride, wrapping once at most.
        size_t i = 0;
        for (size_t p = row; i < lanes && p < positionCount; i += 2, p += stride) {
          std::memcpy(gathered + i, positions + p, 2);  // an even vector and its odd partner
        }
        for (size_t p = row + i / 2 * stride - positionCount; i < lanes; i += 2, p += stride) {
          std::memcpy(gathered + i, positions + p, 2);
        }
      }
      for (size_t w = 0; w < words; ++w) {
        uint64_t d;
        std::memcpy(&d, data + 8 * w, 8);
        sum[w] ^= d;
        weighted[w] = mul2Lanes(weighted[w] ^ d);
      }
      row += step;
      if (row >= positionCount) row -= positionCount;
    }

    // With s the sum and w the weighted sum, x = (w·2 + s) / 3 and y = s + x
    // make both check equations of the extended vector hold.
    alignas(8) uint8_t sums[kLaneGroup];
    alignas(8) uint8_t numerators[kLaneGroup];
    for (size_t w = 0; w < words; ++w) {
      const uint64_t numerator = mul2Lanes(weighted[w]) ^ sum[w];
      std::memcpy(sums + 8 * w, &sum[w], 8);
      std::memcpy(numerators + 8 * w, &numerator, 8);
    }
    uint8_t* x = sector.data() + parityOffset + first;
    uint8_t* y = x + vectorCount;
    for (size_t i = 0; i < lanes; ++i) {
      x[i] = kEccDiv3Table[numerators[i]];
      y[i] = sums[i] ^ x[i];
    }
  }
}

void buildMode1Sector(int64_t lba, std::span<const uint8_t> userData,
                      std::span<uint8_t, kRawSectorSize> sector) {
  uint8_t* out = sector.data();
  // User data first: it may be the sector's own field, rebuilt in place.
  const size_t given = std::min(userData.size(), kUserDataSize);
  if (given > 0) std::memmove(out + mode1::kUserData.offset, userData.data(), given);
  std::memset(out + mode1::kUserData.offset + given, 0, kUserDataSize - given);

  std::memcpy(out + mode1::kSync.offset, kSyncPattern.data(), kSyncPattern.size());
  writeHeader(out + mode1::kHeader.offset, lba);
  finishMode1Sector(sector);
}

void finishMode1Sector(std::span<uint8_t, kRawSectorSize> sector) {
  uint8_t* out = sector.data();
  const uint32_t edc = computeEdc(0, out, mode1::kEdc.offset);
  for (size_t i = 0; i < mode1::kEdc.size; ++i) {
    out[mode1::kEdc.offset + i] = static_cast<uint8_t>(edc >> (8 * i));
  }
  std::memset(out + mode1::kIntermediate.offset, 0, mode1::kIntermediate.size);
  writeEccParity(sector);
}

uint32_t edcUpdate(uint32_t state, std::span<const uint8_t> data) {
  return computeEdc(state, data.data(), data.size());
}

void writeEccParity(std::span<uint8_t, kRawSectorSize> sector) {
  for (const EccBlockShape& block : {kPBlock, kQBlock}) {
    eccBlock(sector, block.vectorCount, block.vectorLength, block.startStride, block.positionStep,
             block.parityOffset);
  }
}

}  // namespace patcher::sector
