// The hunk map of a CHD version 5 file: where each hunk of the logical data
// is stored and how. Compressed files keep it Huffman-coded behind a 16-byte
// header; uncompressed files keep one 32-bit hunk number per hunk.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::chd {

enum class HunkKind : uint8_t {
  kCodec,         // compressed by compressor `codec` of the header
  kUncompressed,  // the hunk's bytes as they are
  kCopy,          // the same bytes as the earlier hunk `offset` of this file
  kParent,        // stored in a parent CHD
  kZeros,         // all zero (an uncompressed file's unwritten hunk)
};

struct HunkEntry {
  HunkKind kind = HunkKind::kZeros;
  uint8_t codec = 0;    // kCodec: index into the header's compressors
  uint32_t length = 0;  // kCodec: stored bytes
  uint64_t offset = 0;  // file offset (kCodec, kUncompressed) or hunk number (kCopy)
  uint16_t crc = 0;     // CRC-16 of the decoded hunk (kCodec, kUncompressed in a compressed map)
  bool hasCrc = false;
};

struct MapShape {
  uint64_t hunkCount;
  uint32_t hunkBytes;
  uint32_t unitBytes;
};

// The compressed map: `header` is its 16 bytes, `bits` the coded map that
// follows. Every entry comes out checked against the map's CRC-16, and a
// copy always names an earlier hunk. Errors: "hunk map is corrupt".
Result<std::vector<HunkEntry>> decodeCompressedMap(std::span<const uint8_t, 16> header,
                                                   std::span<const uint8_t> bits,
                                                   const MapShape& shape);

// The map of an uncompressed file: one big-endian hunk number per hunk.
std::vector<HunkEntry> decodeUncompressedMap(std::span<const uint8_t> entries,
                                             const MapShape& shape);

// Bytes of the compressed map's header: the coded map's length (32 bits),
// the first hunk's file offset (48 bits), the CRC-16 of the raw entries, and
// the bit widths of a stored length, a copy's hunk number and a parent's unit.
inline constexpr size_t kCompressedMapHeaderSize = 16;

// The map's codes for how a hunk is stored. 0..3 name a compressor; the
// pseudo-codes from 9 on stand for a copy or parent reference that follows
// from the previous one, and 7 and 8 repeat the previous code.
enum MapCode : uint8_t {
  kCodeCodec0 = 0,
  kCodeCodec3 = 3,
  kCodeNone = 4,
  kCodeSelf = 5,
  kCodeParent = 6,
  kCodeRleSmall = 7,
  kCodeRleLarge = 8,
  kCodeSelf0 = 9,
  kCodeSelf1 = 10,
  kCodeParentSelf = 11,
  kCodeParent0 = 12,
  kCodeParent1 = 13,
};

// The Huffman code of the map's codes: 16 symbols, at most 8 bits, its code
// lengths stored 4 bits each.
inline constexpr unsigned kCodeCount = 16;
inline constexpr unsigned kMaxCodeBits = 8;
inline constexpr unsigned kTreeLengthBits = 4;

// Appends one entry as the map's CRC covers it: code (kCodeSelf and
// kCodeParent for every copy and parent form), 24-bit length, 48-bit offset,
// CRC-16, all big-endian. The reader and the writer both checksum this.
void appendRawMapEntry(std::vector<uint8_t>& raw, uint8_t code, uint32_t length, uint64_t offset,
                       uint16_t crc);

// The compressed map of `entries`, which are kCodec, kUncompressed or kCopy,
// their stored hunks laid out one after another in hunk order from the first
// one's offset: the 16-byte header, then the coded map.
std::vector<uint8_t> encodeCompressedMap(std::span<const HunkEntry> entries, uint32_t hunkBytes);

}  // namespace patcher::chd
