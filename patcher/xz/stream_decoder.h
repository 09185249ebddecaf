// The .xz container: streams back to back with padding between them, each a
// header, blocks, an index and a footer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "patcher/status/status.h"
#include "patcher/xz/block_check.h"
#include "patcher/xz/block_decoder.h"
#include "patcher/xz/input_window.h"
#include "patcher/xz/lzma2_decoder.h"
#include "patcher/xz/output_buffer.h"

namespace patcher::xz {

// Decodes every stream in non-empty `data` into `out` (cleared first),
// stopping at the first fault.
Status decodeStreams(std::span<const uint8_t> data, std::vector<uint8_t>& out);

// Decodes the streams of non-empty input one chunk at a time, in the same
// order of checks whether the input and output are held whole or as windows.
class StreamDecoder {
 public:
  StreamDecoder(InputWindow& in, OutputBuffer& out) : in_(in), out_(out) {}

  // Decodes up to the next chunk's bytes, which it then leaves at the end
  // of the output (`produced` of them, never 0); 0 once every stream of the
  // input, its index and footer, and the padding after it have been
  // checked. Nothing may be decoded after a fault.
  Status next(size_t& produced);

 private:
  enum class Stage {
    kFirstHeader,  // the first stream's header
    kBlocks,       // a block's header or the index, after the stream header or a block
    kBlockData,    // the chunks of the block begun
    kPadding,      // after a footer: padding, then the end or another stream
    kDone,
  };

  Status readHeader();
  Status readIndex();
  Status readFooter();
  // Reads one index integer, at the end of the data "unexpected EOF"; the
  // index from `indexStart` on stays held for its checksum.
  Status readIndexField(uint64_t indexStart, uint64_t& value);

  InputWindow& in_;
  OutputBuffer& out_;
  Lzma2Decoder lzma2_;
  BlockDecoder block_;
  Stage stage_ = Stage::kFirstHeader;
  // Of the stream being decoded:
  uint8_t flags_[2] = {0, 0};
  std::vector<BlockRecord> blocks_;
  uint64_t indexSize_ = 0;
};

}  // namespace patcher::xz
