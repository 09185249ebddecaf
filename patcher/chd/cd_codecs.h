// The CD codecs of CHD files. A CD hunk is a run of frames of 2448 bytes:
// 2352 bytes of sector data, then 96 bytes of subcode. The codecs compress
// the hunk's sector data of all frames and its subcode of all frames as two
// separate streams: cdlz (LZMA, subcode by zlib), cdzl (deflate, subcode by
// deflate) and cdfl (FLAC of the data as 16-bit stereo, subcode by deflate).
// cdlz and cdzl store Mode 1 sectors without sync field and parity where
// these can be regenerated; a bit per frame says so.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "patcher/sector/sector_codec.h"
#include "patcher/status/status.h"

namespace patcher::chd {

inline constexpr uint32_t kFrameBytes = 2448;
inline constexpr uint32_t kFrameDataBytes = static_cast<uint32_t>(sector::kRawSectorSize);
inline constexpr uint32_t kFrameSubcodeBytes = 96;
static_assert(kFrameDataBytes + kFrameSubcodeBytes == kFrameBytes);

enum class CdCodec { kLzma, kZlib, kFlac };

// Decodes CD hunks of one size; keeps its decoders between hunks.
class CdHunkDecoder {
 public:
  // `hunkBytes` is a whole number of frames.
  explicit CdHunkDecoder(uint32_t hunkBytes);
  ~CdHunkDecoder();
  CdHunkDecoder(const CdHunkDecoder&) = delete;
  CdHunkDecoder& operator=(const CdHunkDecoder&) = delete;

  // Decodes one hunk's stored bytes into `hunk` (hunkBytes). Errors name
  // the codec's complaint ("lzma: ...", "deflate data ...", "FLAC data ...").
  Status decode(CdCodec codec, std::span<const uint8_t> in, std::span<uint8_t> hunk);

  // Whether this build decodes cdfl (libFLAC may be missing from a build).
  static bool hasFlac();

 private:
  struct Codecs;
  uint32_t frames_;
  std::vector<uint8_t> parts_;  // all frames' sector data, then all frames' subcode
  std::unique_ptr<Codecs> codecs_;
};

}  // namespace patcher::chd
