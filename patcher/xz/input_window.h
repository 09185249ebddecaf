// The compressed input as the container reads it: held whole in memory, or
// read in pieces from a ByteSource so that only the bytes in use are held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::xz {

// .xz data that is not held in memory: size() bytes, read by position.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Exactly buffer.size() bytes at `offset`; the caller stays within size().
  virtual Status readAt(std::span<uint8_t> buffer, uint64_t offset) = 0;
};

class InputWindow {
 public:
  // The most a caller asks fill() for at once, apart from the index, which
  // is kept from its start while it is read: one LZMA2 chunk, its control
  // byte, its five header bytes and 64 KiB of data.
  static constexpr size_t kMaxChunkInput = 1 + 5 + (size_t{1} << 16);

  explicit InputWindow(std::span<const uint8_t> whole) : size_(whole.size()), whole_(whole) {}
  explicit InputWindow(ByteSource& source) : source_(&source), size_(source.size()) {}

  uint64_t pos() const { return pos_; }
  uint64_t remaining() const { return size_ - pos_; }

  // Makes held() at least min(n, remaining()) bytes long, keeping the bytes
  // from `keepFrom` (at most pos(), and kept by the fill before) up to pos()
  // as well. Fails only with the source's read error; a whole input is
  // always held.
  Status fill(size_t n, uint64_t keepFrom);
  Status fill(size_t n) { return fill(n, pos_); }

  // The bytes held from pos() on.
  std::span<const uint8_t> held() const;
  // The bytes from `start`, which fill kept, up to pos().
  std::span<const uint8_t> since(uint64_t start) const;
  // Moves past `n` held bytes.
  void advance(size_t n) { pos_ += n; }

 private:
  ByteSource* source_ = nullptr;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
  // A whole input: all of it. From a source: buffer_[0, heldEnd_ -
  // bufferStart_) holds the bytes from bufferStart_, and bufferStart_ <=
  // pos_ <= heldEnd_ <= size_.
  std::span<const uint8_t> whole_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferStart_ = 0;
  uint64_t heldEnd_ = 0;
};

}  // namespace patcher::xz
