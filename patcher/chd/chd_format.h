// The fixed facts of a CHD version 5 file holding a CD, shared by the reader
// and the writer: the header's layout, the codec and metadata tags, how
// tracks and hunks are cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "patcher/chd/cd_codecs.h"

namespace patcher::chd {

inline constexpr std::string_view kTag = "MComprHD";
inline constexpr uint32_t kVersion = 5;

// The header: tag, header length, version, four compressors, logical bytes,
// map offset, metadata offset, hunk bytes, unit bytes, raw SHA-1, SHA-1,
// parent SHA-1; every number big-endian.
inline constexpr size_t kHeaderBytes = 124;
namespace header_field {
inline constexpr size_t kLength = 8;
inline constexpr size_t kVersion = 12;
inline constexpr size_t kCompressors = 16;  // four 32-bit tags
inline constexpr size_t kLogicalBytes = 32;
inline constexpr size_t kMapOffset = 40;
inline constexpr size_t kMetaOffset = 48;
inline constexpr size_t kHunkBytes = 56;
inline constexpr size_t kUnitBytes = 60;
inline constexpr size_t kRawSha1 = 64;
inline constexpr size_t kSha1 = 84;
inline constexpr size_t kParentSha1 = 104;
}  // namespace header_field
static_assert(header_field::kParentSha1 + 20 == kHeaderBytes);

// A metadata entry: tag, flags, 24-bit length, offset of the next entry (0
// ends the list), then the data.
inline constexpr size_t kMetadataEntryHeaderBytes = 16;
inline constexpr uint8_t kMetadataChecksummed = 0x01;

constexpr uint32_t fourCc(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
         uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}
inline constexpr uint32_t kCodecCdLzma = fourCc("cdlz");
inline constexpr uint32_t kCodecCdZlib = fourCc("cdzl");
inline constexpr uint32_t kCodecCdFlac = fourCc("cdfl");
inline constexpr uint32_t kTrackMetadata2 = fourCc("CHT2");
inline constexpr uint32_t kTrackMetadata = fourCc("CHTR");

// Tracks are stored padded to a whole number of this many frames.
inline constexpr int64_t kTrackPaddingFrames = 4;

}  // namespace patcher::chd
