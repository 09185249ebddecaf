// The compressed bytes that one block may use, with the fault to report when
// the block needs more than it may have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/status/status.h"
#include "patcher/xz/xz_error.h"

namespace patcher::xz {

struct BlockInput {
  std::span<const uint8_t> data;  // the whole input
  size_t pos = 0;                 // next byte to read
  size_t limit = 0;               // first byte the block may not read
  // True when the block header's compressed size, not the end of the data,
  // sets the limit.
  bool limitIsStatedSize = false;

  size_t available() const { return limit - pos; }

  Status pastLimitError() const {
    return limitIsStatedSize ? xzError(XzError::kBlockCompressedSize) : unexpectedEofError();
  }
};

}  // namespace patcher::xz
