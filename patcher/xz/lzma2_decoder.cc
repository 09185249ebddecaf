#include "patcher/xz/lzma2_decoder.h"

#include <algorithm>

namespace patcher::xz {
namespace {

Status blockTooLongError() { return Status::error("xz: wrong uncompressed size for block"); }

}  // namespace

void Lzma2Decoder::startBlock(uint32_t dictSize, size_t outStart) {
  dictSize_ = dictSize;
  dictStart_ = outStart;
  needDictReset_ = true;
  needProperties_ = true;
}

Status Lzma2Decoder::decodeChunk(BlockInput& in, OutputBuffer& out, size_t outLimit,
                                 bool& ended) {
  ended = false;
  if (in.available() < 1) return in.pastLimitError();
  const uint8_t control = in.data[in.pos++];
  if (control == 0x00) {
    ended = true;
    return Status();
  }
  if (control >= 0x03 && control <= 0x7F) return Status::error("lzma: unsupported chunk header byte");

  // Control bytes: 0x01 / 0x02 uncompressed with / without dictionary reset;
  // 0x80 + (reset << 5) + size bits for LZMA, where reset 1 resets the
  // state, 2 also sets new properties, 3 also resets the dictionary.
  const bool resetsDict = control == 0x01 || control >= 0xE0;
  const bool setsProperties = control >= 0xC0;
  if (needDictReset_ && !resetsDict) return Status::error("lzma: unexpected chunk type");
  if (control >= 0x80 && !setsProperties && needProperties_) {
    return Status::error("lzma: unexpected chunk type");
  }

  if (control < 0x80) {
    if (in.available() < 2) return in.pastLimitError();
    const size_t size = ((size_t{in.data[in.pos]} << 8) | in.data[in.pos + 1]) + 1;
    in.pos += 2;
    if (resetsDict) {
      dictStart_ = out.size();
      needDictReset_ = false;
      needProperties_ = true;
    }
    return decodeUncompressed(in, out, outLimit, size);
  }

  const size_t headerSize = setsProperties ? 5 : 4;
  if (in.available() < headerSize) return in.pastLimitError();
  const uint8_t* h = in.data.data() + in.pos;
  in.pos += headerSize;
  const size_t unpacked = ((size_t{control} & 0x1F) << 16 | size_t{h[0]} << 8 | h[1]) + 1;
  const size_t packed = (size_t{h[2]} << 8 | h[3]) + 1;
  if (setsProperties) {
    LzmaProperties props;
    if (!decodeLzmaProperties(h[4], props)) return Status::error("lzma: invalid properties code");
    lzma_.setProperties(props);
    needProperties_ = false;
  } else if (control >= 0xA0) {
    lzma_.resetState();
  }
  if (resetsDict) {
    dictStart_ = out.size();
    needDictReset_ = false;
  }
  return decodeLzma(in, out, outLimit, unpacked, packed);
}

Status Lzma2Decoder::decodeUncompressed(BlockInput& in, OutputBuffer& out, size_t outLimit,
                                        size_t size) {
  const size_t allowed = std::min(size, outLimit - out.size());
  if (in.available() < allowed) return in.pastLimitError();
  if (allowed < size) return blockTooLongError();
  if (Status s = out.makeRoom(size); !s.ok()) return s;
  out.append(in.data.data() + in.pos, size);
  in.pos += size;
  return Status();
}

Status Lzma2Decoder::decodeLzma(BlockInput& in, OutputBuffer& out, size_t outLimit,
                                size_t unpacked, size_t packed) {
  // The block's own limit may cut the chunk short; reaching it is then the fault.
  const size_t chunkEnd = out.size() + unpacked;
  const size_t target = std::min(chunkEnd, outLimit);
  if (Status s = out.makeRoom(target - out.size()); !s.ok()) return s;

  const bool packedFits = packed <= in.available();
  const size_t inSize = packedFits ? packed : in.available();
  LzmaWindow window{out.data() + dictStart_, out.size() - dictStart_, target - dictStart_,
                    dictSize_};
  size_t consumed = 0;
  const LzmaOutcome outcome =
      lzma_.decodeChunk(in.data.subspan(in.pos, inSize), window, consumed);
  in.pos += consumed;
  out.setSize(dictStart_ + window.pos);

  switch (outcome) {
    case LzmaOutcome::kDone:
      if (target < chunkEnd) return blockTooLongError();
      if (consumed != packed) return Status::error("lzma: wrong compressed chunk size");
      return Status();
    case LzmaOutcome::kInputEnded:
      if (packedFits) return Status::error("lzma: wrong compressed chunk size");
      return in.pastLimitError();
    case LzmaOutcome::kPastTarget:
      if (target < chunkEnd) return blockTooLongError();
      return Status::error("lzma: wrong uncompressed data size");
    case LzmaOutcome::kBadDistance:
      return Status::error("lzma: match distance out of range");
    case LzmaOutcome::kEndMarker:
      return Status::error("lzma: wrong uncompressed data size");
    case LzmaOutcome::kEndMarkerInData:
      return Status::error("lzma: data after end of stream marker");
    case LzmaOutcome::kBadStart:
      return Status::error("lzma: range decoder cannot start: invalid first bytes");
  }
  return Status();
}

}  // namespace patcher::xz
