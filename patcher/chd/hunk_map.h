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

// Bytes of the compressed map's header, and where its total length sits.
inline constexpr size_t kCompressedMapHeaderSize = 16;

}  // namespace patcher::chd
