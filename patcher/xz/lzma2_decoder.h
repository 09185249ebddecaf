// LZMA2 chunks of one block: control bytes, their order, uncompressed chunks
// and the resets before LZMA chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "patcher/xz/block_input.h"
#include "patcher/xz/lzma_decoder.h"
#include "patcher/xz/output_buffer.h"
#include "patcher/status/status.h"

namespace patcher::xz {

// Reused from block to block so the probability tables are allocated once.
class Lzma2Decoder {
 public:
  // A new block whose dictionary starts at out's current end.
  void startBlock(uint32_t dictSize, size_t outStart);

  // Decodes the next chunk from `in` onto `out`; the block may not grow `out`
  // beyond `outLimit` bytes in total. `ended` is set by the end-of-data
  // control byte, which is consumed.
  Status decodeChunk(BlockInput& in, OutputBuffer& out, size_t outLimit, bool& ended);

 private:
  Status decodeUncompressed(BlockInput& in, OutputBuffer& out, size_t outLimit, size_t size);
  Status decodeLzma(BlockInput& in, OutputBuffer& out, size_t outLimit, size_t unpacked,
                    size_t packed);

  LzmaDecoder lzma_;
  uint32_t dictSize_ = 0;
  size_t dictStart_ = 0;
  bool needDictReset_ = true;
  bool needProperties_ = true;
};

}  // namespace patcher::xz
