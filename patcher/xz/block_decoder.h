// One block: header, LZMA2 data, padding and check, decoded a chunk at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "patcher/status/status.h"
#include "patcher/xz/block_check.h"
#include "patcher/xz/input_window.h"
#include "patcher/xz/lzma2_decoder.h"
#include "patcher/xz/output_buffer.h"

namespace patcher::xz {

// What the index must say of a block.
struct BlockRecord {
  uint64_t unpaddedSize = 0;  // header + compressed data + check
  uint64_t uncompressedSize = 0;
  bool operator==(const BlockRecord&) const = default;
};

class BlockDecoder {
 public:
  // Reads the block header at in.pos() (its non-zero size byte) and starts
  // the block at the end of `out`.
  Status begin(InputWindow& in, CheckType check, Lzma2Decoder& lzma2, OutputBuffer& out);

  // Decodes the block's next chunk onto `out`. At the block's end `ended` is
  // set, the sizes, padding and check have been verified, in.pos() is past
  // the check and record() is what the index must say.
  Status next(InputWindow& in, Lzma2Decoder& lzma2, OutputBuffer& out, bool& ended);

  const BlockRecord& record() const { return record_; }

 private:
  Status finish(InputWindow& in, OutputBuffer& out);

  // Of the block begun last:
  size_t headerSize_ = 0;
  std::optional<uint64_t> statedCompressed_;
  std::optional<uint64_t> statedUncompressed_;
  uint64_t dataStart_ = 0;  // input position of the compressed data
  // The first input position the data may not reach, and whether the
  // header's compressed size (rather than the input's end) sets it.
  uint64_t inputLimit_ = 0;
  bool limitIsStatedSize_ = false;
  size_t outStart_ = 0;  // output position of the block's first byte
  size_t outLimit_ = 0;  // the output position the block may not pass
  std::optional<BlockCheck> check_;
  CheckType checkType_ = CheckType::kNone;
  BlockRecord record_;
};

}  // namespace patcher::xz
