/*
 * Takes a block from header to check in steps. begin() parses the header and fixes how far input
 * and output may go, next() decodes one chunk per call and feeds the new output to the check, and
 * finish() runs once the chunk decoder reports the end. The caller passes the same window, LZMA2
 * decoder and output throughout, because positions saved by begin() are measured against them.
 */
#include "patcher/xz/block_decoder.h"

#include <algorithm>
#include <limits>

#include "patcher/xz/block_header.h"
#include "patcher/xz/block_input.h"
#include "patcher/xz/size_hint.h"
#include "patcher/xz/xz_error.h"

namespace patcher::xz {

using enum XzError;

Status BlockDecoder::begin(InputWindow& in, CheckType check, Lzma2Decoder& lzma2,
                           OutputBuffer& out) {
  if (Status s = in.fill(1); !s.ok()) return s;
  // A size byte of 2 means (2 + 1) * 4 = 12 bytes, the size byte itself included.
  headerSize_ = (size_t{in.held()[0]} + 1) * 4;
  if (Status s = in.fill(headerSize_); !s.ok()) return s;
  // fill() succeeds even when the input ends early, so the length needs its own test.
  if (in.remaining() < headerSize_) return unexpectedEofError();
  Result<BlockHeader> header = parseBlockHeader(in.held().first(headerSize_));
  if (!header.ok()) return header.status();
  in.advance(headerSize_);

  statedCompressed_ = header->compressedSize;
  statedUncompressed_ = header->uncompressedSize;
  dataStart_ = in.pos();
  inputLimit_ = in.pos() + in.remaining();
  limitIsStatedSize_ = false;
  // A stated size beyond the input leaves the limit at the input's end, so running out is reported
  // as an unexpected EOF, not as a wrong size.
  if (statedCompressed_ && *statedCompressed_ <= in.remaining()) {
    inputLimit_ = in.pos() + *statedCompressed_;
    limitIsStatedSize_ = true;
  }
  outStart_ = out.size();
  outLimit_ = std::numeric_limits<size_t>::max();
  if (statedUncompressed_) {
    const uint64_t stated = *statedUncompressed_;
    // Compared by subtraction so that the sum cannot overflow; a larger size leaves the output
    // unlimited here and finish() still compares it.
    if (stated <= outLimit_ - outStart_) outLimit_ = outStart_ + static_cast<size_t>(stated);
    if (isPlausibleDecodedSize(stated, in.remaining())) {
      out.reserveHint(outStart_ + static_cast<size_t>(stated));
    }
  }

  lzma2.startBlock(header->dictSize, outStart_);
  check_.emplace(check);
  checkType_ = check;
  return Status();
}

Status BlockDecoder::next(InputWindow& in, Lzma2Decoder& lzma2, OutputBuffer& out, bool& ended) {
  // A chunk never reads more than kMaxChunkInput, so a window cut there
  // short of the limit is never reached.
  if (Status s = in.fill(InputWindow::kMaxChunkInput); !s.ok()) return s;
  const std::span<const uint8_t> held = in.held();
  const size_t usable =
      static_cast<size_t>(std::min<uint64_t>(held.size(), inputLimit_ - in.pos()));
  BlockInput chunkInput{held.first(usable), 0, usable, limitIsStatedSize_};
  const size_t chunkStart = out.size();
  if (Status s = lzma2.decodeChunk(chunkInput, out, outLimit_, ended); !s.ok()) return s;
  in.advance(chunkInput.pos);
  // The check covers uncompressed data, so it is fed from the output just appended.
  check_->update({out.at(chunkStart), out.size() - chunkStart});
  if (!ended) return Status();
  return finish(in, out);
}

Status BlockDecoder::finish(InputWindow& in, OutputBuffer& out) {
  const uint64_t compressed = in.pos() - dataStart_;
  const uint64_t produced = out.size() - outStart_;
  if (statedUncompressed_ && produced != *statedUncompressed_) {
    return xzError(kBlockUncompressedSize);
  }
  if (statedCompressed_ && compressed != *statedCompressed_) {
    return xzError(kBlockCompressedSize);
  }

  const size_t storedSize = checkSize(checkType_);
  // Room for the longest padding, 3 bytes, and the check.
  if (Status s = in.fill(3 + storedSize); !s.ok()) return s;
  // Header and data are padded to a multiple of 4: 12 + 101 = 113 takes three zero bytes to reach
  // 116.
  for (uint64_t n = headerSize_ + compressed; n % 4 != 0; ++n) {
    if (in.remaining() == 0) return unexpectedEofError();
    if (in.held()[0] != 0) return xzError(kBlockPadding);
    in.advance(1);
  }
  if (in.remaining() < storedSize) return unexpectedEofError();
  const Result<bool> checked = check_->matches(in.held().first(storedSize));
  if (!checked.ok()) return checked.status();
  if (!checked.value()) return xzError(kBlockChecksum);
  in.advance(storedSize);

  // Padding is left out, as the index records the unpadded size.
  record_.unpaddedSize = headerSize_ + compressed + storedSize;
  record_.uncompressedSize = produced;
  return Status();
}

}  // namespace patcher::xz
