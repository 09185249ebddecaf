#include "patcher/xz/lzma2_decoder.h"

#include <algorithm>

#include "patcher/xz/xz_error.h"

namespace patcher::xz {
namespace {

using enum XzError;

// The control byte that opens every chunk. 0x03 to 0x7F are invalid.
constexpr uint8_t kEndOfBlock = 0x00;
constexpr uint8_t kStoredResettingDict = 0x01;  // uncompressed, after a dictionary reset
constexpr uint8_t kStored = 0x02;               // uncompressed, dictionary kept
constexpr uint8_t kLzmaBit = 0x80;              // set on every LZMA chunk

// What an LZMA chunk resets before it decodes: bits 5 and 6 of its control
// byte. Each level includes the ones below it.
constexpr unsigned kResetShift = 5;
enum LzmaReset : unsigned {
  kResetNothing = 0,
  kResetState = 1,       // state, repeated distances and probabilities
  kResetProperties = 2,  // and new properties follow the sizes
  kResetDictionary = 3,  // and the dictionary starts empty
};
// Bits 0 to 4 of an LZMA chunk's control byte: bits 16 to 20 of its
// uncompressed size - 1.
constexpr unsigned kSizeHighMask = 0x1F;

Status blockTooLongError() { return xzError(kBlockUncompressedSize); }

}  // namespace

void Lzma2Decoder::startBlock(uint32_t dictSize, size_t outStart) {
  dictSize_ = dictSize;
  dictStart_ = outStart;
  needDictReset_ = true;
  needProperties_ = true;
}

Status Lzma2Decoder::decodeChunk(BlockInput& in, OutputBuffer& out, size_t outLimit, bool& ended) {
  ended = false;
  if (in.available() < 1) return in.pastLimitError();
  const uint8_t control = in.data[in.pos++];
  if (control == kEndOfBlock) {
    ended = true;
    return Status();
  }
  const bool isLzma = (control & kLzmaBit) != 0;
  if (!isLzma && control > kStored) return xzError(kChunkControl);

  const unsigned reset = isLzma ? (control >> kResetShift) & 3u : kResetNothing;
  const bool resetsDict = control == kStoredResettingDict || reset == kResetDictionary;
  const bool setsProperties = reset >= kResetProperties;
  if (needDictReset_ && !resetsDict) return xzError(kChunkOrder);
  if (isLzma && !setsProperties && needProperties_) return xzError(kChunkOrder);

  if (!isLzma) {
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

  // Unpacked size - 1 (16 more bits), packed size - 1 (16 bits), both
  // big-endian, then the properties byte if the chunk sets new ones.
  const size_t headerSize = setsProperties ? 5 : 4;
  if (in.available() < headerSize) return in.pastLimitError();
  const uint8_t* h = in.data.data() + in.pos;
  in.pos += headerSize;
  const size_t unpacked = ((size_t{control} & kSizeHighMask) << 16 | size_t{h[0]} << 8 | h[1]) + 1;
  const size_t packed = (size_t{h[2]} << 8 | h[3]) + 1;
  if (setsProperties) {
    LzmaProperties props;
    if (!decodeLzmaProperties(h[4], props)) return xzError(kLzmaProperties);
    lzma_.setProperties(props);
    needProperties_ = false;
  } else if (reset == kResetState) {
    lzma_.resetState();
  }
  if (resetsDict) {
    dictStart_ = out.size();
    needDictReset_ = false;
  }
  return decodeLzma(in, out, outLimit, unpacked, packed);
}

size_t Lzma2Decoder::firstNeeded(const OutputBuffer& out) const {
  constexpr size_t kPositionBits = 15;  // lp and pb are at most 4
  const size_t held = out.size() - dictStart_;
  if (held <= dictSize_) return dictStart_;
  return dictStart_ + ((held - dictSize_) & ~kPositionBits);
}

Status Lzma2Decoder::decodeUncompressed(BlockInput& in, OutputBuffer& out, size_t outLimit,
                                        size_t size) {
  const size_t allowed = std::min(size, outLimit - out.size());
  if (in.available() < allowed) return in.pastLimitError();
  if (allowed < size) return blockTooLongError();
  if (Status s = out.makeRoom(size, firstNeeded(out)); !s.ok()) return s;
  out.append(in.data.data() + in.pos, size);
  in.pos += size;
  return Status();
}

Status Lzma2Decoder::decodeLzma(BlockInput& in, OutputBuffer& out, size_t outLimit, size_t unpacked,
                                size_t packed) {
  // The block's own limit may cut the chunk short; reaching it is then the fault.
  const size_t chunkEnd = out.size() + unpacked;
  const size_t target = std::min(chunkEnd, outLimit);
  if (Status s = out.makeRoom(target - out.size(), firstNeeded(out)); !s.ok()) return s;

  const bool packedFits = packed <= in.available();
  const size_t inSize = packedFits ? packed : in.available();
  // A window that dropped the dictionary's start holds every byte a valid
  // match reaches (the last dictSize_), and a distance beyond what it holds
  // is beyond the dictionary size too: the LZMA core finds the same faults.
  const size_t windowStart = std::max(dictStart_, out.firstHeld());
  LzmaWindow window{out.at(windowStart), out.size() - windowStart, target - windowStart, dictSize_};
  size_t consumed = 0;
  const LzmaOutcome outcome = lzma_.decodeChunk(in.data.subspan(in.pos, inSize), window, consumed);
  in.pos += consumed;
  out.setSize(windowStart + window.pos);

  switch (outcome) {
    case LzmaOutcome::kDone:
      if (target < chunkEnd) return blockTooLongError();
      if (consumed != packed) return xzError(kChunkCompressedSize);
      return Status();
    case LzmaOutcome::kInputEnded:
      if (packedFits) return xzError(kChunkCompressedSize);
      return in.pastLimitError();
    case LzmaOutcome::kPastTarget:
      if (target < chunkEnd) return blockTooLongError();
      return xzError(kChunkUncompressedSize);
    case LzmaOutcome::kBadDistance: return xzError(kMatchDistance);
    case LzmaOutcome::kEndMarker: return xzError(kChunkUncompressedSize);
    case LzmaOutcome::kEndMarkerInData: return xzError(kDataAfterEndMarker);
    case LzmaOutcome::kBadStart: return xzError(kRangeDecoderStart);
  }
  return Status();
}

}  // namespace patcher::xz
