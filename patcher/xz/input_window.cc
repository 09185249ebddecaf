/*
 * Keeps a sliding piece of a ByteSource in memory. fill() brings bytes in, held() and since()
 * expose them as views, and advance() moves on through them. A later fill() may shift or
 * reallocate the buffer, so views must be taken again after it. For an input held whole, fill()
 * does nothing and the views point straight into that memory.
 */
#include "patcher/xz/input_window.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "patcher/xz/xz_error.h"

namespace patcher::xz {
namespace {

// Read ahead in pieces of this size, so that a chunk costs no read of its own.
constexpr uint64_t kReadBytes = uint64_t{1} << 20;

}  // namespace

Status InputWindow::fill(size_t n, uint64_t keepFrom) {
  if (source_ == nullptr) return Status();
  const uint64_t wanted = pos_ + std::min<uint64_t>(n, remaining());
  if (wanted <= heldEnd_) return Status();
  // Drop what nobody needs any more, then read at least a whole piece.
  const uint64_t keep = std::clamp(keepFrom, bufferStart_, pos_);
  const size_t kept = static_cast<size_t>(heldEnd_ - keep);
  // The old and new places can overlap, hence memmove.
  if (kept > 0) std::memmove(buffer_.data(), buffer_.data() + (keep - bufferStart_), kept);
  bufferStart_ = keep;
  const uint64_t readEnd = std::min(size_, std::max(wanted, heldEnd_ + kReadBytes));
  const size_t needed = static_cast<size_t>(readEnd - bufferStart_);
  // The buffer never shrinks, so heldEnd_, not its size, tells where valid bytes stop.
  if (buffer_.size() < needed) {
    try {
      buffer_.resize(needed);
    } catch (const std::bad_alloc&) {
      return xzError(XzError::kOutOfMemory);
    }
  }
  const std::span<uint8_t> into(buffer_.data() + kept, static_cast<size_t>(readEnd - heldEnd_));
  if (Status s = source_->readAt(into, heldEnd_); !s.ok()) {
    heldEnd_ = bufferStart_ + kept;
    return s;
  }
  // Moved only after the read succeeded, so unread bytes never count as held.
  heldEnd_ = readEnd;
  return Status();
}

std::span<const uint8_t> InputWindow::held() const {
  if (source_ == nullptr) return whole_.subspan(static_cast<size_t>(pos_));
  return {buffer_.data() + (pos_ - bufferStart_), static_cast<size_t>(heldEnd_ - pos_)};
}

std::span<const uint8_t> InputWindow::since(uint64_t start) const {
  if (source_ == nullptr) {
    return whole_.subspan(static_cast<size_t>(start), static_cast<size_t>(pos_ - start));
  }
  return {buffer_.data() + (start - bufferStart_), static_cast<size_t>(pos_ - start)};
}

}  // namespace patcher::xz
