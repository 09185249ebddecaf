#include "patcher/xz/output_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "patcher/xz/xz_error.h"

namespace patcher::xz {
namespace {

// Room a window keeps beyond its dictionary, so that the dictionary moves
// to the window's front once per this many decoded bytes rather than once
// per chunk: 64 MiB moved per 16 MiB decoded costs a few percent of the
// decoding at most.
constexpr size_t kWindowHeadroom = size_t{16} << 20;

}  // namespace

Status OutputBuffer::makeRoom(size_t n, size_t keepFrom) {
  if (!whole_) return makeWindowRoom(n, keepFrom);
  if (n > whole_->max_size() - kSlack - size_) return xzError(XzError::kOutOfMemory);
  const size_t needed = size_ + n + kSlack;
  if (whole_->size() >= needed) return Status();
  try {
    // resize() grows the capacity geometrically, so appends stay amortised.
    whole_->resize(needed);
  } catch (const std::bad_alloc&) {
    return xzError(XzError::kOutOfMemory);
  } catch (const std::length_error&) {
    return xzError(XzError::kOutOfMemory);
  }
  return Status();
}

Status OutputBuffer::makeWindowRoom(size_t n, size_t keepFrom) {
  const size_t keep = std::clamp(keepFrom, start_, size_);
  const size_t kept = size_ - keep;
  if (n > SIZE_MAX / 2 - kSlack - kept) return xzError(XzError::kOutOfMemory);
  if (size_ - start_ + n + kSlack <= windowSize_) return Status();
  if (kept > 0 && keep > start_) std::memmove(window_.get(), at(keep), kept);
  start_ = keep;
  const size_t needed = kept + n + kSlack;
  if (needed <= windowSize_) return Status();
  // Grown twofold while small, by the headroom once large; never zeroed,
  // so that memory is only taken as it is written.
  const size_t grown = needed + std::min(needed, kWindowHeadroom);
  try {
    // Not make_unique_for_overwrite: the web build's libc++ 13 lacks it.
    std::unique_ptr<uint8_t[]> larger(new uint8_t[grown]);
    if (kept > 0) std::memcpy(larger.get(), window_.get(), kept);
    window_ = std::move(larger);
  } catch (const std::bad_alloc&) {
    return xzError(XzError::kOutOfMemory);
  }
  windowSize_ = grown;
  return Status();
}

void OutputBuffer::reserveHint(size_t total) {
  if (!whole_) return;
  std::vector<uint8_t>& bytes = *whole_;
  if (total > bytes.max_size() - kSlack) return;
  const size_t wanted = total + kSlack;
  if (wanted <= bytes.capacity()) return;
  // Hints arrive block by block when the whole-stream one was refused; taking
  // each exactly would copy everything decoded so far once per block.
  const size_t doubled = bytes.capacity() <= bytes.max_size() / 2 ? bytes.capacity() * 2 : 0;
  try {
    bytes.reserve(std::max(wanted, doubled));
    return;
  } catch (const std::exception&) {
  }
  try {
    bytes.reserve(wanted);
  } catch (const std::exception&) {
    // Only a hint: decoding grows the buffer as it goes instead.
  }
}

void OutputBuffer::append(const uint8_t* src, size_t n) {
  std::memcpy(at(size_), src, n);
  size_ += n;
}

}  // namespace patcher::xz
