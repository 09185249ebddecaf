// CD-ROM Mode 1 sectors (ECMA-130): the layout of a raw 2352-byte sector and
// the building of a complete one from its address and user data, and the
// check of a sector against its own codes. Reading the
// user data of a run of sectors from a track is patcher/patch/user_sectors.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/sector/sector_tables.h"

namespace patcher::sector {

inline constexpr size_t kRawSectorSize = 2352;
inline constexpr size_t kUserDataSize = 2048;
// The same as signed byte counts, for sizes and offsets within files.
inline constexpr int64_t kRawSectorBytes = static_cast<int64_t>(kRawSectorSize);
inline constexpr int64_t kUserDataBytes = static_cast<int64_t>(kUserDataSize);

// One field of a raw Mode 1 sector: its byte offset and length.
struct SectorField {
  size_t offset;
  size_t size;
  constexpr size_t end() const { return offset + size; }
};

// The Mode 1 layout, field after field with no gaps.
namespace mode1 {
inline constexpr SectorField kSync{0, 12};
inline constexpr SectorField kHeader{12, 4};  // minute, second, frame (BCD), mode byte 01
inline constexpr SectorField kUserData{16, kUserDataSize};
inline constexpr SectorField kEdc{2064, 4};           // CRC of bytes 0..2063, low byte first
inline constexpr SectorField kIntermediate{2068, 8};  // zeros
inline constexpr SectorField kPParity{2076, 172};     // 86 vectors x 2 bytes
inline constexpr SectorField kQParity{2248, 104};     // 52 vectors x 2 bytes

// Sector addresses run 150 sectors (two seconds) ahead of the LBA.
inline constexpr int64_t kAddressLead = 150;
inline constexpr int64_t kFramesPerSecond = 75;
inline constexpr int64_t kFramesPerMinute = 60 * kFramesPerSecond;
}  // namespace mode1

static_assert(mode1::kSync.end() == mode1::kHeader.offset &&
              mode1::kHeader.end() == mode1::kUserData.offset &&
              mode1::kUserData.end() == mode1::kEdc.offset &&
              mode1::kEdc.end() == mode1::kIntermediate.offset &&
              mode1::kIntermediate.end() == mode1::kPParity.offset &&
              mode1::kPParity.end() == mode1::kQParity.offset &&
              mode1::kQParity.end() == kRawSectorSize);

// The last LBA whose whole sector ends within the largest file offset, 2^63 - 1.
inline constexpr int64_t kMaxLBA = (INT64_MAX - static_cast<int64_t>(kRawSectorSize)) /
                                   static_cast<int64_t>(kRawSectorSize);

// The byte offset of sector `lba` in a track file: sector n begins at byte
// n x 2352. An offset that cannot be represented becomes one that positioned
// reads and writes treat the same way: -1 for every negative LBA (refused
// with "negative offset"), INT64_MAX for LBAs too large (past every file's end).
constexpr int64_t sectorOffset(int64_t lba) {
  constexpr int64_t kRawSize = static_cast<int64_t>(kRawSectorSize);
  if (lba < 0) return -1;
  if (lba > INT64_MAX / kRawSize) return INT64_MAX;
  return lba * kRawSize;
}

// Fills all of `sector` with the Mode 1 sector for `lba` carrying the first
// 2048 bytes of `userData` (zero-filled when shorter). Nothing the buffer held
// before matters, and nothing is allocated. `userData` must not overlap
// `sector`, except that it may be exactly the sector's own user-data field.
// Negative LBAs count back from minute 100, as in a disc's lead-in (LBA -151
// is 99:59:74); minutes of 100 and more are written unreduced (100 gives A0).
void buildMode1Sector(int64_t lba, std::span<const uint8_t> userData,
                      std::span<uint8_t, kRawSectorSize> sector);

// Completes, in place, the Mode 1 sector whose sync, header and user data
// are already there: its EDC, the zero field and the P and Q parity.
void finishMode1Sector(std::span<uint8_t, kRawSectorSize> sector);

// The LBA that a header's address names (minute, second, frame, read as BCD
// digits): the inverse of the header buildMode1Sector writes, minutes of 90
// and more read as the lead-in before minute 0. Says nothing of whether the
// digits are valid BCD; checkMode1Sector does.
int64_t addressedLba(std::span<const uint8_t, mode1::kHeader.size> header);

// Whether `sector` is exactly the Mode 1 sector that its own address and
// user data give: sync, a header of valid BCD with mode byte 01, EDC, zero
// field and P and Q parity all as buildMode1Sector writes them. Sets
// `addressed` to the LBA its header names whenever the sync is there.
enum class Mode1Check {
  kNoSync,         // the first 12 bytes are not the sync pattern: not a data sector
  kFailsItsCodes,  // sync, but some other field is not what the rest of the sector gives
  kConsistent,
};
Mode1Check checkMode1Sector(std::span<const uint8_t, kRawSectorSize> sector, int64_t& addressed);

// The CRC of the EDC code carried on over `data` from `state` (0 at the
// start). A Mode 1 sector's EDC is this over its bytes 0..2063; other
// formats use the same code to check longer runs of bytes.
uint32_t edcUpdate(uint32_t state, std::span<const uint8_t> data);

// Writes the P and Q parity of `sector` in place from its bytes 12..2075 (and
// P for Q), whatever mode byte it carries; nothing else changes.
void writeEccParity(std::span<uint8_t, kRawSectorSize> sector);

// Computes one Reed-Solomon parity block in place. Positions count from the
// header (position p is sector byte 12 + p); there are N = vectorCount x
// vectorLength of them. Vector v starts at (v / 2) x startStride + v % 2 and
// steps by positionStep, wrapping at N; its two parity bytes go to
// parityOffset + v and parityOffset + vectorCount + v.
// Expects what holds for P and Q: vectors in even/odd pairs over adjacent
// bytes (vectorCount, startStride and positionStep even), the start positions
// within one pass over the positions ((vectorCount / 2) x startStride <= N),
// positions and parity inside the sector, parity apart from the positions.
void eccBlock(std::span<uint8_t, kRawSectorSize> sector, size_t vectorCount, size_t vectorLength,
              size_t startStride, size_t positionStep, size_t parityOffset);

}  // namespace patcher::sector
