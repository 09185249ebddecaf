#include "patcher/xz/output_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "patcher/xz/xz_error.h"

namespace patcher::xz {

Status OutputBuffer::makeRoom(size_t n) {
  if (n > bytes_.max_size() - kSlack - size_) return xzError(XzError::kOutOfMemory);
  const size_t needed = size_ + n + kSlack;
  if (bytes_.size() >= needed) return Status();
  try {
    // resize() grows the capacity geometrically, so appends stay amortised.
    bytes_.resize(needed);
  } catch (const std::bad_alloc&) {
    return xzError(XzError::kOutOfMemory);
  } catch (const std::length_error&) {
    return xzError(XzError::kOutOfMemory);
  }
  return Status();
}

void OutputBuffer::reserveHint(size_t total) {
  if (total > bytes_.max_size() - kSlack) return;
  const size_t wanted = total + kSlack;
  if (wanted <= bytes_.capacity()) return;
  // Hints arrive block by block when the whole-stream one was refused; taking
  // each exactly would copy everything decoded so far once per block.
  const size_t doubled = bytes_.capacity() <= bytes_.max_size() / 2 ? bytes_.capacity() * 2 : 0;
  try {
    bytes_.reserve(std::max(wanted, doubled));
    return;
  } catch (const std::exception&) {
  }
  try {
    bytes_.reserve(wanted);
  } catch (const std::exception&) {
    // Only a hint: decoding grows the buffer as it goes instead.
  }
}

void OutputBuffer::append(const uint8_t* src, size_t n) {
  std::memcpy(bytes_.data() + size_, src, n);
  size_ += n;
}

}  // namespace patcher::xz
