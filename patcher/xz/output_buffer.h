// The decoded result, which also serves every block as its dictionary: a
// match copies from bytes already written here. Held whole, or as a window
// that keeps only the bytes a later match may still copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::xz {

class OutputBuffer {
 public:
  // Bytes that may be written past the decoded end: match copies move whole
  // sixteen-byte blocks and can spill that far.
  static constexpr size_t kSlack = 16;

  // Every decoded byte kept in `bytes`, which ends as the result.
  explicit OutputBuffer(std::vector<uint8_t>& bytes) : whole_(&bytes) { bytes.clear(); }
  // A window: makeRoom drops the bytes that its caller no longer needs.
  OutputBuffer() = default;

  // Bytes decoded so far; positions count from the first decoded byte.
  size_t size() const { return size_; }
  // The first position still held: 0 for a whole buffer.
  size_t firstHeld() const { return start_; }
  // Where the byte at `pos` (from firstHeld() to size()) is held.
  uint8_t* at(size_t pos) { return whole_ ? whole_->data() + pos : window_.get() + (pos - start_); }

  // Makes room for `n` more bytes (plus the slack) after size(); a window
  // may first drop the bytes before `keepFrom` (at most size()). Pointers
  // into the buffer are invalid afterwards. Fails with XzError::kOutOfMemory.
  Status makeRoom(size_t n, size_t keepFrom);
  // Asks for capacity for `total` bytes, so that growth never copies. The
  // first request is taken exactly; later ones grow at least twofold. A
  // refused request is harmless and ignored, and a window ignores it.
  void reserveHint(size_t total);

  void append(const uint8_t* src, size_t n);  // after makeRoom(n)
  void setSize(size_t n) { size_ = n; }       // after writing up to n
  // Cuts a whole buffer to the decoded bytes.
  void finish() {
    if (whole_) whole_->resize(size_);
  }

 private:
  Status makeWindowRoom(size_t n, size_t keepFrom);

  std::vector<uint8_t>* whole_ = nullptr;
  // A window: window_[0, windowSize_) holds the bytes from position start_
  // to size_ and the room after them.
  std::unique_ptr<uint8_t[]> window_;
  size_t windowSize_ = 0;
  size_t start_ = 0;
  size_t size_ = 0;
};

}  // namespace patcher::xz
