// One block: header, LZMA2 data, padding and check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/xz/block_check.h"
#include "patcher/xz/lzma2_decoder.h"
#include "patcher/xz/output_buffer.h"
#include "patcher/status/status.h"

namespace patcher::xz {

// What the index must say of a block.
struct BlockRecord {
  uint64_t unpaddedSize = 0;  // header + compressed data + check
  uint64_t uncompressedSize = 0;
  bool operator==(const BlockRecord&) const = default;
};

// Decodes the block whose header begins at data[pos] (its non-zero size
// byte) onto `out`, leaving pos after the block's check.
Status decodeBlock(std::span<const uint8_t> data, size_t& pos, CheckType check, Lzma2Decoder& lzma2,
                   OutputBuffer& out, BlockRecord& record);

}  // namespace patcher::xz
