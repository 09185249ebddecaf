/*
 * Decodes .xz input front to back as a state machine that stops whenever it has new output bytes.
 * StreamDecoder::next() walks through header, blocks, index, footer and padding, and repeats this
 * for each further stream. Finished blocks leave their records in blocks_, which readIndex()
 * compares with the index; readFooter() then needs the flags kept by readHeader() and the size
 * measured by readIndex(), so these three must run in that order. decodeStreams() drives the
 * machine over input held whole in memory.
 */
#include "patcher/xz/stream_decoder.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "patcher/xz/crc32.h"
#include "patcher/xz/little_endian.h"
#include "patcher/xz/size_hint.h"
#include "patcher/xz/stream_layout.h"
#include "patcher/xz/uvarint.h"
#include "patcher/xz/xz_error.h"

namespace patcher::xz {
namespace {

using enum XzError;

// The longest index integer, and the index record's two of them.
constexpr size_t kMaxUvarintBytes = 10;

// Stream flags: a zero byte, then a supported check ID.
bool validFlags(const uint8_t* flags) { return flags[0] == 0 && isSupportedCheck(flags[1]); }

std::string recordText(const BlockRecord& r) {
  std::string text = "{";
  text += std::to_string(r.unpaddedSize);
  text += ' ';
  text += std::to_string(r.uncompressedSize);
  text += '}';
  return text;
}

}  // namespace

// Loops until a stage yields bytes or kDone is reached: headers, indexes and padding yield none,
// and returning 0 for them would tell the caller that the input is finished.
Status StreamDecoder::next(size_t& produced) {
  produced = 0;
  while (true) {
    switch (stage_) {
      case Stage::kFirstHeader:
        if (Status s = readHeader(); !s.ok()) return s;
        stage_ = Stage::kBlocks;
        break;
      case Stage::kBlocks: {
        if (Status s = in_.fill(1); !s.ok()) return s;
        // The input may end only after a footer, and at this point the stream's index is still
        // due.
        if (in_.remaining() == 0) return unexpectedEofError();
        if (in_.held()[0] == 0x00) {  // the index indicator
          if (Status s = readIndex(); !s.ok()) return s;
          if (Status s = readFooter(); !s.ok()) return s;
          stage_ = Stage::kPadding;
          break;
        }
        const CheckType check = static_cast<CheckType>(flags_[1]);
        if (Status s = block_.begin(in_, check, lzma2_, out_); !s.ok()) return s;
        stage_ = Stage::kBlockData;
        break;
      }
      case Stage::kBlockData: {
        // size() counts from the first decoded byte, not from the window's front, so the
        // difference below stays right when a window drops old bytes.
        const size_t before = out_.size();
        bool ended = false;
        if (Status s = block_.next(in_, lzma2_, out_, ended); !s.ok()) return s;
        // The last call for a block may bring no bytes; the loop then goes straight on to the next
        // block or the index.
        if (ended) {
          blocks_.push_back(block_.record());
          stage_ = Stage::kBlocks;
        }
        produced = out_.size() - before;
        if (produced > 0) return Status();
        break;
      }
      case Stage::kPadding:
        // Anything but padding starts a stream.
        while (true) {
          if (Status s = in_.fill(kPaddingGroup); !s.ok()) return s;
          // This leaves only the inner loop. One to three bytes left over, even zeros, go to
          // readHeader(), which reports an unexpected EOF.
          if (in_.remaining() < kPaddingGroup || !isPaddingGroup(in_.held().data())) break;
          in_.advance(kPaddingGroup);
        }
        if (in_.remaining() == 0) {
          out_.finish();
          stage_ = Stage::kDone;
          break;
        }
        if (Status s = readHeader(); !s.ok()) return s;
        stage_ = Stage::kBlocks;
        break;
      case Stage::kDone: return Status();
    }
  }
}

Status StreamDecoder::readHeader() {
  if (Status s = in_.fill(kStreamHeaderSize); !s.ok()) return s;
  const uint64_t left = in_.remaining();
  const uint8_t* h = in_.held().data();
  // Tested before the length, so that four lone zero bytes count as padding and not as a short
  // header. After a footer the padding is already skipped, so this applies to the first stream.
  if (left >= kPaddingGroup && isPaddingGroup(h)) return xzError(kStreamPadding);
  if (left < kStreamHeaderSize) return unexpectedEofError();
  if (!std::equal(std::begin(kHeaderMagicBytes), std::end(kHeaderMagicBytes), h)) {
    return xzError(kHeaderMagic);
  }
  if (crc32({h + 6, 2}) != loadLe<uint32_t>(h + 8)) {
    return xzError(kHeaderChecksum);
  }
  if (!validFlags(h + 6)) return xzError(kInvalidFlags);
  flags_[0] = h[6];
  flags_[1] = h[7];
  in_.advance(kStreamHeaderSize);
  blocks_.clear();
  return Status();
}

Status StreamDecoder::readIndexField(uint64_t indexStart, uint64_t& value) {
  // Ten bytes cover the longest integer, so kEnded below means that the input itself ran out.
  if (Status s = in_.fill(kMaxUvarintBytes, indexStart); !s.ok()) return s;
  const std::span<const uint8_t> held = in_.held();
  const uint8_t* p = held.data();
  const UvarintResult result = readUvarint(p, held.data() + held.size(), value);
  in_.advance(static_cast<size_t>(p - held.data()));
  if (result == UvarintResult::kEnded) return unexpectedEofError();
  if (result == UvarintResult::kOverflow) return xzError(kUvarintOverflow);
  return Status();
}

Status StreamDecoder::readIndex() {
  constexpr uint64_t kNegative = uint64_t{1} << 63;
  const uint64_t start = in_.pos();
  in_.advance(1);  // past the indicator
  uint64_t count = 0;
  if (Status s = readIndexField(start, count); !s.ok()) return s;
  if (count >= kNegative) return xzError(kRecordCountOverflow);
  // Compared before the vector is allocated, so its size follows the blocks really decoded and not
  // a number claimed by the input.
  if (count != blocks_.size()) {
    return xzError(kRecordCount, {std::to_string(count), std::to_string(blocks_.size())});
  }
  std::vector<BlockRecord> records(blocks_.size());
  for (BlockRecord& record : records) {
    if (Status s = readIndexField(start, record.unpaddedSize); !s.ok()) return s;
    if (record.unpaddedSize >= kNegative) return xzError(kUnpaddedSizeOverflow);
    if (Status s = readIndexField(start, record.uncompressedSize); !s.ok()) return s;
    if (record.uncompressedSize >= kNegative) return xzError(kUncompressedSizeOverflow);
  }
  // Up to three padding bytes and the four of the checksum. For one block of sizes 100 and 300,
  // indicator, count and record take 1 + 1 + 1 + 2 = 5 bytes; three zeros make 8, and the checksum
  // brings indexSize_ to 12.
  if (Status s = in_.fill(3 + 4, start); !s.ok()) return s;
  for (; (in_.pos() - start) % 4 != 0; in_.advance(1)) {
    if (in_.remaining() == 0) return unexpectedEofError();
    if (in_.held()[0] != 0) return xzError(kIndexPadding);
  }
  if (in_.remaining() < 4) return unexpectedEofError();
  if (crc32(in_.since(start)) != loadLe<uint32_t>(in_.held().data())) {
    return xzError(kIndexChecksum);
  }
  in_.advance(4);
  indexSize_ = in_.pos() - start;
  // Compared only after the checksum, so a damaged index is reported as such and not as a mismatch
  // with the blocks.
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i] != blocks_[i]) {
      return xzError(kRecordMismatch,
                     {std::to_string(i), recordText(blocks_[i]), recordText(records[i])});
    }
  }
  return Status();
}

Status StreamDecoder::readFooter() {
  if (Status s = in_.fill(kStreamHeaderSize); !s.ok()) return s;
  if (in_.remaining() < kStreamHeaderSize) return unexpectedEofError();
  const uint8_t* f = in_.held().data();
  if (!hasFooterMagic(f)) return xzError(kFooterMagic);
  if (crc32({f + 4, 6}) != loadLe<uint32_t>(f)) return xzError(kFooterChecksum);
  if (!validFlags(f + 8)) return xzError(kInvalidFlags);
  if (f[8] != flags_[0] || f[9] != flags_[1]) return xzError(kFooterFlags);
  // The footer stores the size in units of four bytes, less one: a 12-byte index is stored as 2,
  // since (2 + 1) * 4 = 12.
  if (statedIndexSize(f) != indexSize_) return xzError(kFooterBackwardSize);
  in_.advance(kStreamHeaderSize);
  return Status();
}

Status decodeStreams(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  InputWindow in(data);
  OutputBuffer buffer(out);
  buffer.reserveHint(static_cast<size_t>(statedDecodedSize(data)));
  StreamDecoder decoder(in, buffer);
  // Starts at 1 only to enter the loop. On an error finish() has not run, so `out` may be longer
  // than the decoded bytes.
  for (size_t produced = 1; produced > 0;) {
    if (Status s = decoder.next(produced); !s.ok()) return s;
  }
  return Status();
}

}  // namespace patcher::xz
