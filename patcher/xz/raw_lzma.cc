#include "patcher/xz/raw_lzma.h"

#include <cstring>

#include "patcher/xz/output_buffer.h"
#include "patcher/xz/xz_error.h"

namespace patcher::xz {

using enum XzError;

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
      // Decoding stops at the known size, so an end marker right there is
      // left unread and refused like any other data left over.
      if (consumed != in.size()) return xzError(kRawCompressedSize);
      break;
    case LzmaOutcome::kInputEnded: return xzError(kRawInputEnded);
    case LzmaOutcome::kPastTarget:
    case LzmaOutcome::kEndMarker:  // always before the known size
    case LzmaOutcome::kEndMarkerInData: return xzError(kChunkUncompressedSize);
    case LzmaOutcome::kBadDistance: return xzError(kMatchDistance);
    case LzmaOutcome::kBadStart: return xzError(kRangeDecoderStart);
  }
  if (!out.empty()) std::memcpy(out.data(), window_.data(), out.size());
  return Status();
}

}  // namespace patcher::xz
