// The writing side of the CD codecs (see cd_codecs.h for the stored forms):
// cdlz over liblzma's raw LZMA1 encoder, cdzl over zlib's deflate, cdfl over
// libFLAC's encoder. One encoder per thread; it keeps its codecs' state
// between hunks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "patcher/chd/cd_codecs.h"
#include "patcher/status/status.h"

namespace patcher::chd {

class CdHunkEncoder {
 public:
  // `hunkBytes` is a whole number of frames.
  explicit CdHunkEncoder(uint32_t hunkBytes);
  ~CdHunkEncoder();
  CdHunkEncoder(const CdHunkEncoder&) = delete;
  CdHunkEncoder& operator=(const CdHunkEncoder&) = delete;

  // Compresses `hunk` (hunkBytes, audio samples big-endian as stored) with
  // cdzl and cdlz where it may beat cdzl (not where every frame's bytes are
  // close to uniform or constant and deflate found no repeats or cannot
  // shrink the sector data at all; cdzl is left out where cdlz is clearly
  // smaller than a quick deflate), and cdfl too when
  // `tryFlac`, and keeps the smallest in `stored`. No value when no codec
  // makes it smaller than the hunk: it is then stored as it is. Errors only when a codec library fails to start.
  Result<std::optional<CdCodec>> encode(std::span<const uint8_t> hunk, bool tryFlac,
                                        std::vector<uint8_t>& stored);

 private:
  struct Codecs;
  uint32_t frames_;
  std::vector<uint8_t> data_;       // all frames' sector data, regenerable fields cleared
  std::vector<uint8_t> subcode_;    // all frames' subcode
  std::vector<uint8_t> eccFlags_;   // a bit per frame: sync and parity regenerable
  std::vector<uint8_t> candidate_;  // one codec's output
  std::unique_ptr<Codecs> codecs_;
};

}  // namespace patcher::chd
