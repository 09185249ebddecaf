// The decoded result, which also serves every block as its dictionary: a
// match copies from bytes already written here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::xz {

class OutputBuffer {
 public:
  // Bytes that may be written past the decoded end: match copies move whole
  // sixteen-byte blocks and can spill that far.
  static constexpr size_t kSlack = 16;

  explicit OutputBuffer(std::vector<uint8_t>& bytes) : bytes_(bytes) { bytes_.clear(); }

  size_t size() const { return size_; }
  uint8_t* data() { return bytes_.data(); }

  // Makes room for `n` more bytes (plus the slack) after size(); pointers into
  // the buffer are invalid afterwards. Fails with XzError::kOutOfMemory.
  Status makeRoom(size_t n);
  // Asks for capacity for `total` bytes, so that growth never copies. The
  // first request is taken exactly; later ones grow at least twofold. A
  // refused request is harmless and ignored.
  void reserveHint(size_t total);

  void append(const uint8_t* src, size_t n);  // after makeRoom(n)
  void setSize(size_t n) { size_ = n; }       // after writing up to n
  // Cuts the buffer to the decoded bytes.
  void finish() { bytes_.resize(size_); }

 private:
  std::vector<uint8_t>& bytes_;
  size_t size_ = 0;
};

}  // namespace patcher::xz
