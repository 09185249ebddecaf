#include "patcher/fileops/xz/output_buffer.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace patcher::fileops::xz {

Status OutputBuffer::makeRoom(size_t n) {
  if (n > bytes_.max_size() - kSlack - size_) return Status::error("xz: out of memory");
  const size_t needed = size_ + n + kSlack;
  if (bytes_.size() >= needed) return Status();
  try {
    // resize() grows the capacity geometrically, so appends stay amortised.
    bytes_.resize(needed);
  } catch (const std::bad_alloc&) {
    return Status::error("xz: out of memory");
  } catch (const std::length_error&) {
    return Status::error("xz: out of memory");
  }
  return Status();
}

void OutputBuffer::reserveHint(size_t total) {
  if (total > bytes_.max_size() - kSlack) return;
  try {
    bytes_.reserve(total + kSlack);
  } catch (const std::exception&) {
    // Only a hint: decoding grows the buffer as it goes instead.
  }
}

void OutputBuffer::append(const uint8_t* src, size_t n) {
  std::memcpy(bytes_.data() + size_, src, n);
  size_ += n;
}

}  // namespace patcher::fileops::xz
