// One raw LZMA stream, as other containers than .xz carry it: no header,
// properties and dictionary size given by the container, the decoded size
// known in advance, no end marker needed. Drives the same LZMA core as the
// .xz decoder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "patcher/status/status.h"
#include "patcher/xz/lzma_decoder.h"

namespace patcher::xz {

class RawLzmaDecoder {
 public:
  // Decodes `in` into all of `out`. The stream must fill `out` exactly and
  // use all of `in`. Errors: the "lzma: ..." texts of xz_error.h, those of
  // LZMA2 chunks and the two of raw streams.
  Status decode(std::span<const uint8_t> in, const LzmaProperties& props, uint32_t dictSize,
                std::span<uint8_t> out);

 private:
  LzmaDecoder lzma_;
  std::vector<uint8_t> window_;  // the dictionary: the decoded bytes plus the copy slack
};

}  // namespace patcher::xz
