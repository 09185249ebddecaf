#include "patcher/xz/stream_decoder.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "patcher/xz/block_check.h"
#include "patcher/xz/block_decoder.h"
#include "patcher/xz/crc32.h"
#include "patcher/xz/little_endian.h"
#include "patcher/xz/lzma2_decoder.h"
#include "patcher/xz/output_buffer.h"
#include "patcher/xz/size_hint.h"
#include "patcher/xz/stream_layout.h"
#include "patcher/xz/uvarint.h"
#include "patcher/xz/xz_error.h"

namespace patcher::xz {
namespace {

using enum XzError;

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

class StreamDecoder {
 public:
  StreamDecoder(std::span<const uint8_t> data, std::vector<uint8_t>& out)
      : data_(data), out_(out) {}

  Status run();

 private:
  Status readHeader();
  Status readIndex();
  Status readFooter();
  // Reads one index integer, at the end of the data "unexpected EOF".
  Status readIndexField(uint64_t& value);

  std::span<const uint8_t> data_;
  OutputBuffer out_;
  Lzma2Decoder lzma2_;
  size_t pos_ = 0;
  // Of the stream being decoded:
  uint8_t flags_[2] = {0, 0};
  std::vector<BlockRecord> blocks_;
  size_t indexSize_ = 0;
};

Status StreamDecoder::run() {
  out_.reserveHint(static_cast<size_t>(statedDecodedSize(data_)));
  for (bool first = true;; first = false) {
    if (!first) {
      // Anything but padding starts a stream.
      pos_ = skipPadding(data_, pos_);
      if (pos_ == data_.size()) break;
    }
    if (Status s = readHeader(); !s.ok()) return s;
    blocks_.clear();
    while (true) {
      if (pos_ == data_.size()) return unexpectedEofError();
      if (data_[pos_] == 0x00) break;  // the index indicator
      BlockRecord record;
      const CheckType check = static_cast<CheckType>(flags_[1]);
      if (Status s = decodeBlock(data_, pos_, check, lzma2_, out_, record); !s.ok()) return s;
      blocks_.push_back(record);
    }
    if (Status s = readIndex(); !s.ok()) return s;
    if (Status s = readFooter(); !s.ok()) return s;
  }
  out_.finish();
  return Status();
}

Status StreamDecoder::readHeader() {
  const size_t left = data_.size() - pos_;
  const uint8_t* h = data_.data() + pos_;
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
  pos_ += kStreamHeaderSize;
  return Status();
}

Status StreamDecoder::readIndexField(uint64_t& value) {
  const uint8_t* p = data_.data() + pos_;
  const UvarintResult result = readUvarint(p, data_.data() + data_.size(), value);
  pos_ = static_cast<size_t>(p - data_.data());
  if (result == UvarintResult::kEnded) return unexpectedEofError();
  if (result == UvarintResult::kOverflow) return xzError(kUvarintOverflow);
  return Status();
}

Status StreamDecoder::readIndex() {
  constexpr uint64_t kNegative = uint64_t{1} << 63;
  const size_t start = pos_++;  // past the indicator
  uint64_t count = 0;
  if (Status s = readIndexField(count); !s.ok()) return s;
  if (count >= kNegative) return xzError(kRecordCountOverflow);
  if (count != blocks_.size()) {
    return xzError(kRecordCount, {std::to_string(count), std::to_string(blocks_.size())});
  }
  std::vector<BlockRecord> records(blocks_.size());
  for (BlockRecord& record : records) {
    if (Status s = readIndexField(record.unpaddedSize); !s.ok()) return s;
    if (record.unpaddedSize >= kNegative) return xzError(kUnpaddedSizeOverflow);
    if (Status s = readIndexField(record.uncompressedSize); !s.ok()) return s;
    if (record.uncompressedSize >= kNegative) return xzError(kUncompressedSizeOverflow);
  }
  for (; (pos_ - start) % 4 != 0; ++pos_) {
    if (pos_ == data_.size()) return unexpectedEofError();
    if (data_[pos_] != 0) return xzError(kIndexPadding);
  }
  if (data_.size() - pos_ < 4) return unexpectedEofError();
  if (crc32(data_.subspan(start, pos_ - start)) != loadLe<uint32_t>(data_.data() + pos_)) {
    return xzError(kIndexChecksum);
  }
  pos_ += 4;
  indexSize_ = pos_ - start;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i] != blocks_[i]) {
      return xzError(kRecordMismatch,
                     {std::to_string(i), recordText(blocks_[i]), recordText(records[i])});
    }
  }
  return Status();
}

Status StreamDecoder::readFooter() {
  if (data_.size() - pos_ < kStreamHeaderSize) return unexpectedEofError();
  const uint8_t* f = data_.data() + pos_;
  if (!hasFooterMagic(f)) return xzError(kFooterMagic);
  if (crc32({f + 4, 6}) != loadLe<uint32_t>(f)) return xzError(kFooterChecksum);
  if (!validFlags(f + 8)) return xzError(kInvalidFlags);
  if (f[8] != flags_[0] || f[9] != flags_[1]) return xzError(kFooterFlags);
  if (statedIndexSize(f) != indexSize_) return xzError(kFooterBackwardSize);
  pos_ += kStreamHeaderSize;
  return Status();
}

}  // namespace

Status decodeStreams(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  return StreamDecoder(data, out).run();
}

}  // namespace patcher::xz
