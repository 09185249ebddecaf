/*
 * Turns an ECM stream into the raw bytes it stands for, or measures them without decoding. Both
 * ways read through an InputCursor and share checkSignature() and readRecordHead().
 * EcmDecoder::read() steps through stages: the signature, then record heads and their data in
 * turn, then the checksum. stage_, recordLeft_ and sectorStart_ carry the place over between
 * calls, so a buffer of any size may cut a record or a sector. The checksum is compared only when
 * a call still has room after the last byte, so a caller has to read on until it gets 0.
 */
#include "patcher/ecm/ecm_decoder.h"

#include <algorithm>
#include <cstring>

namespace patcher::ecm {
namespace {

constexpr std::array<uint8_t, 4> kSignature = {'E', 'C', 'M', 0x00};

// What a record head says.
struct RecordHead {
  enum class Type { kRawBytes = 0, kModeOne = 1, kModeTwoForm1 = 2, kModeTwoForm2 = 3 };
  bool endMark = false;
  Type type = Type::kRawBytes;
  uint64_t count = 0;  // 1 .. 2^32 - 1
};

// Bits 0..1 the type, bits 2..6 the count's low bits, bit 7 "another byte
// follows"; each further byte gives 7 more bits. Five bytes give 33 bits,
// more than the 32 a count minus one can have: a sixth byte, or a value
// past 32 bits, is damage.
Result<RecordHead> readRecordHead(InputCursor& cursor) {
  Result<uint8_t> first = cursor.nextByte();
  if (!first.ok()) return first.status();
  RecordHead head;
  head.type = static_cast<RecordHead::Type>(*first & 0x03);
  // Example: the bytes 85 01 (hex) give type 1 and low bits 1, then 1 << 5 = 32 from the second
  // byte: a count minus one of 33, so 34 sectors.
  uint64_t countMinusOne = (*first >> 2) & 0x1F;
  unsigned shift = 5;
  uint8_t byte = *first;
  while (byte & 0x80) {
    if (shift > 26) return Status::error(kDamagedRecord, ErrorKind::kFormat);
    Result<uint8_t> next = cursor.nextByte();
    if (!next.ok()) return next.status();
    byte = *next;
    countMinusOne |= uint64_t{byte & 0x7Fu} << shift;
    shift += 7;
  }
  if (countMinusOne > 0xFFFFFFFF) return Status::error(kDamagedRecord, ErrorKind::kFormat);
  // Tested before the type, so an end mark is taken whatever its type bits say; FC FF FF FF 3F
  // (hex) is one with type 0.
  if (countMinusOne == 0xFFFFFFFF) {
    head.endMark = true;
    return head;
  }
  if (head.type == RecordHead::Type::kModeTwoForm1 ||
      head.type == RecordHead::Type::kModeTwoForm2) {
    return Status::error(kModeTwoSectors, ErrorKind::kFormat);
  }
  // At least 1, which the decoder relies on: with a count of 0, the first --recordLeft_ would
  // wrap.
  head.count = countMinusOne + 1;
  return head;
}

Status checkSignature(InputCursor& cursor) {
  std::array<uint8_t, kSignature.size()> signature{};
  // A file too short for the signature has none; the input's own failure
  // (a read error, a stop asked for) stays what it is.
  if (Status s = cursor.take(signature); !s.ok()) {
    return s.kind() == ErrorKind::kFormat ? Status::error(kNoSignature, ErrorKind::kFormat) : s;
  }
  if (signature != kSignature) return Status::error(kNoSignature, ErrorKind::kFormat);
  return Status();
}

// The stored part of a Mode 1 sector: address, then user data.
constexpr size_t kStoredAddressSize = 3;
constexpr size_t kStoredModeOneSize = kStoredAddressSize + sector::kUserDataSize;

}  // namespace

// --- Input ---------------------------------------------------------------------

Result<uint64_t> ByteInput::skip(uint64_t count) {
  std::array<uint8_t, 1 << 14> scratch;
  uint64_t skipped = 0;
  while (skipped < count) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(scratch.size(), count - skipped));
    Result<size_t> got = read(std::span(scratch).first(want));
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    skipped += *got;
  }
  return skipped;
}

// Drops what is buffered, so it is called only once start_ has reached end_. Both are cleared
// before the read, so that the cursor is empty after a failure and does not point at old bytes.
Status InputCursor::refill() {
  start_ = 0;
  end_ = 0;
  Result<size_t> got = input_.read(buffer_);
  if (!got.ok()) return got.status();
  if (*got == 0) return Status::error(kEndsEarly, ErrorKind::kFormat);
  end_ = *got;
  return Status();
}

Result<uint8_t> InputCursor::nextByte() {
  if (start_ == end_) {
    if (Status s = refill(); !s.ok()) return s;
  }
  return buffer_[start_++];
}

Status InputCursor::take(std::span<uint8_t> out) {
  while (!out.empty()) {
    if (start_ == end_) {
      if (Status s = refill(); !s.ok()) return s;
    }
    const size_t n = std::min(out.size(), end_ - start_);
    std::memcpy(out.data(), buffer_.data() + start_, n);
    start_ += n;
    out = out.subspan(n);
  }
  return Status();
}

// The input already stands past the buffered bytes, so these are used up first and only the rest
// is skipped there: with 30 buffered and a count of 100, the input skips 70. The cursor is then
// empty, and the next read refills it from the new place.
Status InputCursor::pass(uint64_t count) {
  const size_t buffered = static_cast<size_t>(std::min<uint64_t>(count, end_ - start_));
  start_ += buffered;
  count -= buffered;
  if (count == 0) return Status();
  Result<uint64_t> skipped = input_.skip(count);
  if (!skipped.ok()) return skipped.status();
  if (*skipped < count) return Status::error(kEndsEarly, ErrorKind::kFormat);
  return Status();
}

// --- Decoder -------------------------------------------------------------------

Result<size_t> EcmDecoder::read(std::span<uint8_t> buffer) {
  if (!error_.ok()) return error_;
  Result<size_t> got = decode(buffer);
  // A failed call reports no byte count, even if it had filled part of the buffer; position_ and
  // checksum_ then still stand as the last good call left them.
  if (!got.ok()) error_ = got.status();
  return got;
}

Result<size_t> EcmDecoder::decode(std::span<uint8_t> buffer) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    // A rebuilt sector not yet handed out whole goes first.
    if (sectorStart_ < sector_.size()) {
      const size_t n = std::min(buffer.size() - filled, sector_.size() - sectorStart_);
      std::memcpy(buffer.data() + filled, sector_.data() + sectorStart_, n);
      sectorStart_ += n;
      filled += n;
      continue;
    }
    switch (stage_) {
      case Stage::kSignature:
        if (Status s = checkSignature(cursor_); !s.ok()) return s;
        stage_ = Stage::kRecordHead;
        break;
      case Stage::kRecordHead:
        if (Status s = startNextRecord(); !s.ok()) return s;
        break;
      case Stage::kRawBytes: {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(buffer.size() - filled, recordLeft_));
        if (Status s = cursor_.take(buffer.subspan(filled, n)); !s.ok()) return s;
        filled += n;
        recordLeft_ -= n;
        if (recordLeft_ == 0) stage_ = Stage::kRecordHead;
        break;
      }
      case Stage::kModeOneSectors:
        if (Status s = rebuildModeOneSector(); !s.ok()) return s;
        // The stage may move on while the sector just rebuilt is still waiting: the copy at the
        // top of the loop hands it out before the next head is read.
        if (--recordLeft_ == 0) stage_ = Stage::kRecordHead;
        break;
      case Stage::kChecksum: {
        std::array<uint8_t, 4> stored{};
        if (Status s = cursor_.take(stored); !s.ok()) return s;
        const uint32_t expected = uint32_t{stored[0]} | uint32_t{stored[1]} << 8 |
                                  uint32_t{stored[2]} << 16 | uint32_t{stored[3]} << 24;
        // Everything handed out so far is in checksum_ once this call's
        // bytes are added; nothing has been handed out after the end mark.
        const uint32_t actual = sector::edcUpdate(checksum_, buffer.first(filled));
        if (expected != actual) return Status::error(kChecksumMismatch, ErrorKind::kFormat);
        checksum_ = actual;
        position_ += static_cast<int64_t>(filled);
        stage_ = Stage::kDone;
        return filled;
      }
      case Stage::kDone:
        // A call can start in this stage but not reach it from another, so `filled` is 0 here and
        // the caller sees the end.
        checksum_ = sector::edcUpdate(checksum_, buffer.first(filled));
        position_ += static_cast<int64_t>(filled);
        return filled;
    }
  }
  checksum_ = sector::edcUpdate(checksum_, buffer.first(filled));
  position_ += static_cast<int64_t>(filled);
  return filled;
}

Status EcmDecoder::startNextRecord() {
  Result<RecordHead> head = readRecordHead(cursor_);
  if (!head.ok()) return head.status();
  if (head->endMark) {
    stage_ = Stage::kChecksum;
    return Status();
  }
  recordLeft_ = head->count;
  stage_ = head->type == RecordHead::Type::kModeOne ? Stage::kModeOneSectors : Stage::kRawBytes;
  return Status();
}

Status EcmDecoder::rebuildModeOneSector() {
  namespace mode1 = sector::mode1;
  std::array<uint8_t, kStoredModeOneSize> stored{};
  // Read into a local array first: if the input ends inside the sector, sector_ and sectorStart_
  // are untouched and nothing half built is handed out.
  if (Status s = cursor_.take(stored); !s.ok()) return s;
  std::copy(sector::kSyncPattern.begin(), sector::kSyncPattern.end(), sector_.begin());
  std::copy_n(stored.begin(), kStoredAddressSize, sector_.begin() + mode1::kHeader.offset);
  sector_[mode1::kHeader.offset + kStoredAddressSize] = 0x01;  // the mode byte
  std::copy(stored.begin() + kStoredAddressSize, stored.end(),
            sector_.begin() + mode1::kUserData.offset);
  // Has to follow the copies, since the EDC and the parity are computed from the bytes they put in
  // place.
  sector::finishMode1Sector(sector_);
  sectorStart_ = 0;
  return Status();
}

// --- Size ----------------------------------------------------------------------

Result<int64_t> decodedSize(ByteInput& input, int64_t limit) {
  InputCursor cursor(input);
  if (Status s = checkSignature(cursor); !s.ok()) return s;
  // A negative limit counts as 0, and INT64_MAX is lowered by one so that most + 1 below still
  // fits the return type.
  const uint64_t most = static_cast<uint64_t>(std::clamp<int64_t>(limit, 0, INT64_MAX - 1));
  uint64_t total = 0;
  for (;;) {
    Result<RecordHead> head = readRecordHead(cursor);
    if (!head.ok()) return head.status();
    if (head->endMark) break;
    const bool modeOne = head->type == RecordHead::Type::kModeOne;
    // At most 2^32 sectors a record: no sum of records up to `most` overflows.
    total += modeOne ? head->count * sector::kRawSectorSize : head->count;
    // Returns before the record's data is passed over: with a limit of 5000, a head for 3 Mode 1
    // sectors makes 7056 and gives 5001 at once.
    if (total > most) return static_cast<int64_t>(most) + 1;
    if (Status s = cursor.pass(modeOne ? head->count * kStoredModeOneSize : head->count); !s.ok()) {
      return s;
    }
  }
  std::array<uint8_t, 4> checksum{};
  if (Status s = cursor.take(checksum); !s.ok()) return s;
  return static_cast<int64_t>(total);
}

}  // namespace patcher::ecm
