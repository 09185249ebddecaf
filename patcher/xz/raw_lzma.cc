#include "patcher/xz/raw_lzma.h"

#include <cstring>

#include "patcher/xz/output_buffer.h"

namespace patcher::xz {

Status RawLzmaDecoder::decode(std::span<const uint8_t> in, const LzmaProperties& props,
                              uint32_t dictSize, std::span<uint8_t> out) {
  // Match copies may spill past the target, so the stream decodes into a
  // window of its own rather than straight into `out`.
  if (window_.size() < out.size() + OutputBuffer::kSlack) {
    window_.resize(out.size() + OutputBuffer::kSlack);
  }
  lzma_.setProperties(props);
  LzmaWindow window{window_.data(), 0, out.size(), dictSize};
  size_t consumed = 0;
  const LzmaOutcome outcome = lzma_.decodeChunk(in, window, consumed);
  switch (outcome) {
    case LzmaOutcome::kDone:
    case LzmaOutcome::kEndMarker:
      // An end marker right at the known size is allowed as well.
      if (window.pos != out.size()) return Status::error("lzma: wrong uncompressed data size");
      if (consumed != in.size()) return Status::error("lzma: wrong compressed data size");
      break;
    case LzmaOutcome::kInputEnded:
      return Status::error("lzma: compressed data ends early");
    case LzmaOutcome::kPastTarget:
    case LzmaOutcome::kEndMarkerInData:
      return Status::error("lzma: wrong uncompressed data size");
    case LzmaOutcome::kBadDistance:
      return Status::error("lzma: match distance out of range");
    case LzmaOutcome::kBadStart:
      return Status::error("lzma: range decoder cannot start: invalid first bytes");
  }
  if (!out.empty()) std::memcpy(out.data(), window_.data(), out.size());
  return Status();
}

}  // namespace patcher::xz
