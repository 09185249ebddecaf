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
  // The first position of `out` that a match may still copy from: the last
  // dictSize_ bytes of the dictionary, and up to 15 before them, so that a
  // window's positions keep the low four bits they have from the
  // dictionary's start, which the LZMA contexts (lp and pb) read.
  size_t firstNeeded(const OutputBuffer& out) const;

  // The LZMA core: its properties, state and probabilities carry from chunk
  // to chunk until a chunk resets them.
  LzmaDecoder lzma_;
  // The block's dictionary size, from its filter properties; set by startBlock.
  uint32_t dictSize_ = 0;
  // Where the dictionary begins in the output: at the block's start, then at
  // each chunk that resets it. Always at most out.size(); a window may have
  // dropped its start, keeping firstNeeded() on.
  size_t dictStart_ = 0;
  // True from startBlock until the first chunk, which must reset the dictionary.
  bool needDictReset_ = true;
  // True from startBlock, and again after an uncompressed chunk that resets
  // the dictionary, until an LZMA chunk sets properties; an LZMA chunk that
  // sets none meanwhile is out of order.
  bool needProperties_ = true;
};

}  // namespace patcher::xz
