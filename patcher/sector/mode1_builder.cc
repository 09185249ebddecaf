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

constexpr size_t EccPositionOrigin = mode1::Header.offset;

// The two parity blocks: P over header, user data, EDC and zero field; Q over
// all of that plus P, so Q has to be computed after P.
struct EccBlockShape {
  size_t vectorCount, vectorLength, startStride, positionStep, parityOffset;
};
constexpr EccBlockShape PBlock{86, 24, 2, 86, mode1::PParity.offset};
constexpr EccBlockShape QBlock{52, 43, 86, 88, mode1::QParity.offset};
static_assert(2 * PBlock.vectorCount == mode1::PParity.size &&
              PBlock.vectorCount * PBlock.vectorLength == mode1::PParity.offset - EccPositionOrigin);
static_assert(2 * QBlock.vectorCount == mode1::QParity.size &&
              QBlock.vectorCount * QBlock.vectorLength == mode1::QParity.offset - EccPositionOrigin);

// --- Header ------------------------------------------------------------------

// Header byte: v as two BCD digits; values of 100 and more keep their low 8 bits.
uint8_t bcd(uint64_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

void writeHeader(uint8_t* header, int64_t lba) {
  using namespace mode1;
  // Floor division first, so that adding the lead cannot overflow.
  int64_t minutes = lba / FramesPerMinute;
  int64_t frames = lba % FramesPerMinute;
  if (frames < 0) {
    frames += FramesPerMinute;
    --minutes;
  }
  frames += AddressLead;
  if (frames >= FramesPerMinute) {
    frames -= FramesPerMinute;
    ++minutes;
  }
  // Before 00:00:00 the minutes wrap to 99 and below.
  if (minutes < 0) minutes = (minutes % 100 + 100) % 100;
  header[0] = bcd(static_cast<uint64_t>(minutes));
  header[1] = bcd(static_cast<uint64_t>(frames / FramesPerSecond));
  header[2] = bcd(static_cast<uint64_t>(frames % FramesPerSecond));
  header[3] = 0x01;  // mode 1
}

// --- EDC ---------------------------------------------------------------------

// Slice k maps a byte to the CRC state after it and k further zero bytes, so
// sixteen bytes fold into the state with sixteen independent lookups.
constexpr size_t EdcSlices = 16;
constexpr std::array<std::array<uint32_t, 256>, EdcSlices> makeEdcSlices() {
  std::array<std::array<uint32_t, 256>, EdcSlices> slices{};
  slices[0] = edcTable;
  for (size_t k = 1; k < EdcSlices; ++k) {
    for (size_t i = 0; i < 256; ++i) {
      const uint32_t previous = slices[k - 1][i];
      slices[k][i] = (previous >> 8) ^ edcTable[previous & 0xFF];
    }
  }
  return slices;
}
constexpr auto edcSlices = makeEdcSlices();

uint32_t loadLittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The four bytes of `word`, as the bytes that are still `after` bytes from the end.
uint32_t foldWord(uint32_t word, size_t after) {
  return edcSlices[after + 3][word & 0xFF] ^ edcSlices[after + 2][(word >> 8) & 0xFF] ^
         edcSlices[after + 1][(word >> 16) & 0xFF] ^ edcSlices[after][word >> 24];
}

uint32_t computeEdc(const uint8_t* data, size_t size) {
  uint32_t c = 0;
  for (; size >= EdcSlices; data += EdcSlices, size -= EdcSlices) {
    c = foldWord(c ^ loadLittleEndian32(data), 12) ^ foldWord(loadLittleEndian32(data + 4), 8) ^
        foldWord(loadLittleEndian32(data + 8), 4) ^ foldWord(loadLittleEndian32(data + 12), 0);
  }
  for (; size > 0; ++data, --size) c = (c >> 8) ^ edcTable[(c ^ *data) & 0xFF];
  return c;
}

// --- Parity ------------------------------------------------------------------

// Each byte of a word is one vector's accumulator ("lane").
constexpr uint64_t LaneLowBits = 0x0101010101010101;

// x·2 in GF(2^8) in every lane at once: shift each byte left and reduce the
// bytes whose top bit fell out. Same as eccMul2Table, lane by lane.
constexpr uint64_t mul2Lanes(uint64_t x) {
  const uint64_t overflow = (x >> 7) & LaneLowBits;
  return ((x & (0x7F * LaneLowBits)) << 1) ^ (overflow * (EccFieldPolynomial & 0xFF));
}
static_assert(mul2Lanes(0x80FF017F00020340) == 0x1DE302FE00040680);

// Vectors coded together; even, so that even/odd vector pairs stay together.
constexpr size_t LaneGroup = 64;
constexpr size_t LaneWords = LaneGroup / 8;

}  // namespace

void eccBlock(std::span<uint8_t, RawSectorSize> sector, size_t vectorCount, size_t vectorLength,
              size_t startStride, size_t positionStep, size_t parityOffset) {
  const size_t positionCount = vectorCount * vectorLength;
  assert(vectorCount % 2 == 0 && startStride % 2 == 0 && positionStep % 2 == 0);
  assert(EccPositionOrigin + positionCount <= RawSectorSize);
  assert(parityOffset + 2 * vectorCount <= RawSectorSize);
  if (positionCount == 0) {
    // Empty vectors: both parity bytes are zero.
    std::fill_n(sector.begin() + static_cast<ptrdiff_t>(parityOffset), 2 * vectorCount, 0);
    return;
  }
  assert(vectorCount / 2 * startStride <= positionCount);  // a step wraps once at most
  const uint8_t* positions = sector.data() + EccPositionOrigin;
  const size_t stride = startStride % positionCount;
  const size_t step = positionStep % positionCount;

  for (size_t first = 0; first < vectorCount; first += LaneGroup) {
    const size_t lanes = std::min(LaneGroup, vectorCount - first);
    const size_t words = (lanes + 7) / 8;
    uint64_t sum[LaneWords] = {};
    uint64_t weighted[LaneWords] = {};
    // The group's bytes of one step when they do not lie side by side in the
    // sector. Lanes past `lanes` stay zero and are never written out.
    alignas(8) uint8_t gathered[LaneGroup] = {};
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
    alignas(8) uint8_t sums[LaneGroup];
    alignas(8) uint8_t numerators[LaneGroup];
    for (size_t w = 0; w < words; ++w) {
      const uint64_t numerator = mul2Lanes(weighted[w]) ^ sum[w];
      std::memcpy(sums + 8 * w, &sum[w], 8);
      std::memcpy(numerators + 8 * w, &numerator, 8);
    }
    uint8_t* x = sector.data() + parityOffset + first;
    uint8_t* y = x + vectorCount;
    for (size_t i = 0; i < lanes; ++i) {
      x[i] = eccDiv3Table[numerators[i]];
      y[i] = sums[i] ^ x[i];
    }
  }
}

void buildMode1Sector(int64_t lba, std::span<const uint8_t> userData,
                      std::span<uint8_t, RawSectorSize> sector) {
  uint8_t* out = sector.data();
  // User data first: it may be the sector's own field, rebuilt in place.
  const size_t given = std::min(userData.size(), UserDataSize);
  if (given > 0) std::memmove(out + mode1::UserData.offset, userData.data(), given);
  std::memset(out + mode1::UserData.offset + given, 0, UserDataSize - given);

  std::memcpy(out + mode1::Sync.offset, syncPattern.data(), syncPattern.size());
  writeHeader(out + mode1::Header.offset, lba);

  const uint32_t edc = computeEdc(out, mode1::Edc.offset);
  for (size_t i = 0; i < mode1::Edc.size; ++i) {
    out[mode1::Edc.offset + i] = static_cast<uint8_t>(edc >> (8 * i));
  }
  std::memset(out + mode1::Intermediate.offset, 0, mode1::Intermediate.size);

  for (const EccBlockShape& block : {PBlock, QBlock}) {
    eccBlock(sector, block.vectorCount, block.vectorLength, block.startStride,
             block.positionStep, block.parityOffset);
  }
}

}  // namespace patcher::sector
