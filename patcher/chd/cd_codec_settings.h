// The settings the CD codecs' streams carry nowhere, so that the writer and
// the reader must agree on them: the LZMA properties and dictionary, the
// FLAC block size, the width of the stored data's length.
#pragma once

#include <array>
#include <cstdint>

#include "patcher/chd/cd_codecs.h"

namespace patcher::chd::cd_settings {

// cdlz: LZMA literal context, literal position and position bits.
inline constexpr unsigned kLzmaLc = 3;
inline constexpr unsigned kLzmaLp = 0;
inline constexpr unsigned kLzmaPb = 2;

// cdlz's dictionary: the smallest size of the form 2^n or 3 * 2^n that holds
// a whole hunk's sector data.
constexpr uint32_t lzmaDictionarySize(uint32_t dataBytes) {
  for (unsigned shift = 11; shift <= 30; ++shift) {
    if (dataBytes <= (2u << shift)) return 2u << shift;
    if (dataBytes <= (3u << shift)) return 3u << shift;
  }
  return 1u << 26;
}

// cdfl's FLAC frames cover at most one sector's worth of samples.
constexpr uint32_t flacBlockSize(uint32_t dataBytes) {
  uint32_t size = dataBytes / 4;
  while (size > kFrameDataBytes) size /= 2;
  return size;
}

// cdlz and cdzl: bytes of the stored sector data's length, behind the
// per-frame flags.
constexpr size_t storedLengthBytes(uint32_t hunkBytes) { return hunkBytes < 65536 ? 2 : 3; }

}  // namespace patcher::chd::cd_settings
