// ECM files: a raw disc image with the bytes that can be computed again left
// out. Mode 1 sectors are kept as their address and user data, and the
// decoder rebuilds the sync field, the mode byte, the EDC and the P and Q
// parity; every other byte is kept as it is.
//
// The file: the signature "ECM" 00, then records, then an end mark and the
// EDC code's CRC of every decoded byte (4 bytes, low byte first). A record's
// head is its type (the low 2 bits of the first byte) and its count minus one
// (the first byte's bits 2..6, then 7 bits from each further byte while bit 7
// of the byte before is set, lowest bits first); a count minus one of
// 0xFFFFFFFF is the end mark. The types:
//   0  `count` bytes, stored as they are;
//   1  `count` Mode 1 sectors, each stored as its 3 address bytes and its
//      2048 bytes of user data (2051 bytes, 2352 decoded);
//   2  and 3: Mode 2 sectors (form 1 and form 2). A Saturn disc has none,
//      and a track that had them could not be this disc's, so they are
//      refused by name rather than decoded.
//
// The decoder reads its input front to back once, holds one sector and a
// fixed input buffer, and never needs the input's size. Every record's data
// must be there before its bytes count, so decoded sizes stay within a small
// multiple of the file's size (2352 bytes for 2051 at most).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "patcher/sector/sector_codec.h"
#include "patcher/status/status.h"

namespace patcher::ecm {

// Where the decoder gets the ECM file's bytes, in order.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Up to buffer.size() bytes; 0 only at the end of the input.
  virtual Result<size_t> read(std::span<uint8_t> buffer) = 0;
  // Passes over `count` bytes, or fewer at the end of the input; how many.
  // Reads them by default; an input that can seek does that instead.
  virtual Result<uint64_t> skip(uint64_t count);
};

// ByteInput read through a fixed buffer, a byte or a run at a time.
class InputCursor {
 public:
  explicit InputCursor(ByteInput& input) : input_(input) {}
  // `kEndsEarly` when the input has no byte left.
  Result<uint8_t> nextByte();
  // Exactly out.size() bytes, else `kEndsEarly`.
  Status take(std::span<uint8_t> out);
  // Exactly `count` bytes passed over, else `kEndsEarly`.
  Status pass(uint64_t count);

 private:
  Status refill();

  ByteInput& input_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(size_t{1} << 16);
  size_t start_ = 0;  // next unread byte; start_ <= end_ <= buffer_.size()
  size_t end_ = 0;
};

// The faults of an ECM file, as the decoder reports them (the caller puts
// the file's path in front).
inline constexpr const char* kNoSignature = "not an ECM file (no ECM signature)";
inline constexpr const char* kEndsEarly = "ECM file ends early";
inline constexpr const char* kDamagedRecord = "ECM file is damaged (bad record head)";
inline constexpr const char* kModeTwoSectors =
    "ECM file holds Mode 2 sectors, which no track of this disc has";
inline constexpr const char* kChecksumMismatch =
    "ECM file is damaged (its checksum does not match the decoded data)";

class EcmDecoder {
 public:
  // Borrows `input` for the decoder's life.
  explicit EcmDecoder(ByteInput& input) : cursor_(input) {}

  // The next decoded bytes, up to buffer.size(); 0 once the end mark has been
  // read and the checksum matched. After an error, every call repeats it.
  Result<size_t> read(std::span<uint8_t> buffer);

  // Decoded bytes handed out so far.
  int64_t position() const { return position_; }

 private:
  enum class Stage { kSignature, kRecordHead, kRawBytes, kModeOneSectors, kChecksum, kDone };

  Result<size_t> decode(std::span<uint8_t> buffer);
  Status startNextRecord();
  Status rebuildModeOneSector();

  InputCursor cursor_;
  Stage stage_ = Stage::kSignature;
  Status error_;             // the first fault; every later read repeats it
  uint64_t recordLeft_ = 0;  // bytes (type 0) or sectors (type 1) left in the record
  std::array<uint8_t, sector::kRawSectorSize> sector_{};  // the sector being handed out
  size_t sectorStart_ = sector_.size();  // its next byte to hand out; size() when none
  uint32_t checksum_ = 0;                // EDC CRC of every byte handed out
  int64_t position_ = 0;                 // bytes handed out
};

// The decoded size of the ECM file behind `input`, from its record heads
// alone (the records' data is read past, not decoded, and the checksum is
// not checked): what a track's size is matched against before the track is
// read. The walk stops as soon as the size passes `limit`, the largest size
// the caller can use, and gives limit + 1 then: a file of endless tiny
// records (a long run of zero bytes) is never walked to its end. Errors as
// EcmDecoder's.
Result<int64_t> decodedSize(ByteInput& input, int64_t limit);

}  // namespace patcher::ecm
