/*
 * Turns a stored hunk map back into one HunkEntry per hunk. For a compressed map, one bit stream
 * is read strictly in order: the Huffman code lengths, then the codes of the hunks, then the
 * fields those codes call for. File offsets are not stored but summed up from the lengths, and the
 * entries are rebuilt in raw form as they are decoded, so that the CRC-16 at the end covers the
 * result. An uncompressed map is a plain table of hunk numbers, read without a checksum.
 */
#include "patcher/chd/hunk_map.h"

#include <array>

#include "patcher/chd/big_endian.h"
#include "patcher/chd/crc16.h"

namespace patcher::chd {
namespace {

Status corruptMap() { return Status::error("hunk map is corrupt"); }

// Bits most significant first. Past the end it yields zeros and remembers
// that it ran over.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Holds at most 32 bits: a larger `count` would push the first bits out of `value`.
  uint32_t read(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) value = (value << 1) | bit();
    return value;
  }
  // Reads from a copy, so looking past the end near the last code does not count as an overrun;
  // only read() and skip() move the position.
  uint32_t peek(unsigned count) const {
    BitReader copy = *this;
    return copy.read(count);
  }
  void skip(unsigned count) { position_ += count; }
  bool overrun() const { return position_ > bytes_.size() * 8; }

 private:
  // Position 10, for example, is byte 1, shift 5: the third bit from the top.
  uint32_t bit() {
    const size_t byte = position_ >> 3;
    const unsigned shift = 7 - static_cast<unsigned>(position_ & 7);
    ++position_;
    return byte < bytes_.size() ? (bytes_[byte] >> shift) & 1u : 0u;
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;  // in bits; may pass the end
};

// The canonical Huffman code of the map's storage codes. Code numbers are
// given from the longest length down, as the CHD writer assigns them.
class MapCodeDecoder {
 public:
  Status readTree(BitReader& bits) {
    std::array<uint8_t, kCodeCount> lengths{};
    unsigned node = 0;
    while (node < kCodeCount) {
      const uint32_t length = bits.read(kTreeLengthBits);
      if (length != 1) {
        lengths[node++] = static_cast<uint8_t>(length);
        continue;
      }
      // 1 is an escape: "1 1" is a length of one, "1 L n" is n + 3 times L.
      const uint32_t repeated = bits.read(kTreeLengthBits);
      if (repeated == 1) {
        lengths[node++] = 1;
        continue;
      }
      const uint32_t count = bits.read(kTreeLengthBits) + 3;
      // `count` is 3 to 18, so a run can reach past the table: at node 10 only 6 lengths are left,
      // and a run of 7 is refused before it is written.
      if (count > kCodeCount - node) return corruptMap();
      for (uint32_t i = 0; i < count; ++i) lengths[node++] = static_cast<uint8_t>(repeated);
    }
    // One check after the loop is enough: zeros past the end read as lengths of 0, so the loop
    // still finishes.
    if (bits.overrun()) return corruptMap();

    std::array<uint32_t, kMaxCodeBits + 1> firstCode{};
    std::array<uint32_t, kMaxCodeBits + 1> histogram{};
    for (uint8_t length : lengths) {
      // Four bits can hold up to 15, so this must come before the length indexes `histogram`.
      if (length > kMaxCodeBits) return corruptMap();
      ++histogram[length];
    }
    uint32_t start = 0;
    // Codes of one length pair up into prefixes one bit shorter, so their total must be even;
    // length 1 is exempt because a lone symbol has a single one-bit code. Lengths 1, 2, 2 give
    // firstCode[2] = 0 and firstCode[1] = (0 + 2) >> 1 = 1, hence the codes 1, 00 and 01.
    for (unsigned length = kMaxCodeBits; length > 0; --length) {
      const uint32_t next = (start + histogram[length]) >> 1;
      if (length != 1 && next * 2 != start + histogram[length]) return corruptMap();
      firstCode[length] = start;
      start = next;
    }
    lookup_.fill(Entry{});
    for (unsigned symbol = 0; symbol < kCodeCount; ++symbol) {
      const unsigned length = lengths[symbol];
      if (length == 0) continue;
      const uint32_t code = firstCode[length]++;
      const unsigned shift = kMaxCodeBits - length;
      // Too many short codes run off the table: a third one-bit code would be number 2, and (2 +
      // 1) << 7 = 384 is more than 256.
      if (((code + 1) << shift) > lookup_.size()) return corruptMap();
      // Fills every 8-bit pattern that starts with the code, so decode() needs one look-up: the
      // two-bit code 01 takes entries 64 to 127.
      for (uint32_t i = code << shift; i < ((code + 1) << shift); ++i) {
        lookup_[i] = Entry{static_cast<uint8_t>(symbol), static_cast<uint8_t>(length)};
      }
    }
    return Status();
  }

  // A bit pattern that no code starts with gives no value.
  bool decode(BitReader& bits, uint8_t& symbol) const {
    const Entry entry = lookup_[bits.peek(kMaxCodeBits)];
    if (entry.length == 0) return false;
    // Only the code's own bits are used up; the rest of the peeked 8 belong to what follows.
    bits.skip(entry.length);
    symbol = entry.symbol;
    return true;
  }

 private:
  struct Entry {
    uint8_t symbol = 0;
    uint8_t length = 0;  // 0: no code
  };
  std::array<Entry, 1u << kMaxCodeBits> lookup_{};
};

}  // namespace

Result<std::vector<HunkEntry>> decodeCompressedMap(std::span<const uint8_t, 16> header,
                                                   std::span<const uint8_t> coded,
                                                   const MapShape& shape) {
  const uint64_t firstOffset = loadBigEndian(header.subspan(4, 6));
  const uint16_t mapCrc = static_cast<uint16_t>(loadBigEndian(header.subspan(10, 2)));
  const unsigned lengthBits = header[12];
  const unsigned selfBits = header[13];
  const unsigned parentBits = header[14];
  if (lengthBits > 32 || selfBits > 32 || parentBits > 32) return corruptMap();

  BitReader bits(coded);
  MapCodeDecoder decoder;
  if (Status s = decoder.readTree(bits); !s.ok()) return s;

  // First every hunk's code, with the repeats spelled out.
  std::vector<uint8_t> codes;
  codes.reserve(shape.hunkCount);
  uint8_t lastCode = 0;
  uint32_t repeats = 0;
  for (uint64_t hunk = 0; hunk < shape.hunkCount; ++hunk) {
    if (repeats > 0) {
      codes.push_back(lastCode);
      --repeats;
      continue;
    }
    uint8_t code;
    if (!decoder.decode(bits, code)) return corruptMap();
    if (code == kCodeRleSmall || code == kCodeRleLarge) {
      uint8_t high = 0, low = 0;
      if (!decoder.decode(bits, high)) return corruptMap();
      if (code == kCodeRleSmall) {
        // The current hunk takes one repeat itself, so this is one less than the run: `high` of 0
        // means 3 hunks. The large form starts at 19, so digits 0 and 11 mean 30 hunks, 29 of them
        // still to come.
        repeats = 2 + high;
      } else {
        if (!decoder.decode(bits, low)) return corruptMap();
        repeats = 2 + 16 + (uint32_t{high} << 4) + low;
      }
      codes.push_back(lastCode);
    } else {
      codes.push_back(lastCode = code);
    }
    // Zeros past the end may decode as a valid code, so a successful decode() does not prove the
    // bits were there.
    if (bits.overrun()) return corruptMap();
  }

  // Then each hunk's fields, in the same order.
  std::vector<HunkEntry> entries(shape.hunkCount);
  std::vector<uint8_t> raw;
  raw.reserve(shape.hunkCount * 12);
  uint64_t nextOffset = firstOffset;
  uint64_t lastSelf = 0;
  uint64_t lastParent = 0;
  // Needs a nonzero `unitBytes`, even for a map without parent references.
  const uint64_t unitsPerHunk = shape.hunkBytes / shape.unitBytes;
  for (uint64_t hunk = 0; hunk < shape.hunkCount; ++hunk) {
    HunkEntry& entry = entries[hunk];
    uint8_t code = codes[hunk];
    // Only hunks with stored bytes advance `nextOffset`: from 1000, lengths 300 and 200 give
    // offsets 1000 and 1300, and a copy between them changes nothing.
    uint64_t offset = nextOffset;
    uint32_t length = 0;
    uint16_t crc = 0;
    switch (code) {
      case kCodeCodec0:
      case kCodeCodec0 + 1:
      case kCodeCodec0 + 2:
      case kCodeCodec3:
        length = bits.read(lengthBits);
        nextOffset += length;
        crc = static_cast<uint16_t>(bits.read(16));
        entry = HunkEntry{HunkKind::kCodec, code, length, offset, crc, true};
        break;
      case kCodeNone:
        length = shape.hunkBytes;
        nextOffset += length;
        crc = static_cast<uint16_t>(bits.read(16));
        entry = HunkEntry{HunkKind::kUncompressed, 0, length, offset, crc, true};
        break;
      case kCodeSelf:
      case kCodeSelf0:
      case kCodeSelf1:
        // kCodeSelf0 keeps the previous copy's hunk number and kCodeSelf1 adds one: after a copy
        // of hunk 40, it names 41. These tests must come before `code` is overwritten with the
        // form that the CRC covers.
        if (code == kCodeSelf) lastSelf = bits.read(selfBits);
        if (code == kCodeSelf1) ++lastSelf;
        code = kCodeSelf;
        offset = lastSelf;
        if (offset >= hunk) return corruptMap();  // only an earlier hunk can be copied
        entry = HunkEntry{HunkKind::kCopy, 0, 0, offset, 0, false};
        break;
      case kCodeParent:
      case kCodeParentSelf:
      case kCodeParent0:
      case kCodeParent1:
        if (code == kCodeParent) lastParent = bits.read(parentBits);
        // Parent offsets count units, not hunks: at 8 units a hunk, hunk 5 refers to unit 40, and
        // a kCodeParent1 after it to unit 48.
        if (code == kCodeParentSelf) lastParent = hunk * unitsPerHunk;
        if (code == kCodeParent1) lastParent += unitsPerHunk;
        code = kCodeParent;
        offset = lastParent;
        entry = HunkEntry{HunkKind::kParent, 0, 0, offset, 0, false};
        break;
      // Reached by 14 and 15, which are valid only as digits of a repeat count; repeat codes
      // themselves were spelled out above.
      default: return corruptMap();
    }
    appendRawMapEntry(raw, code, length, offset, crc);
  }
  if (bits.overrun() || crc16(raw) != mapCrc) return corruptMap();
  return entries;
}

// `stored` must hold at least 4 bytes for each hunk, as no length is checked here. A number counts
// whole hunks from the start of the file, so 3 with hunks of 4096 bytes is offset 12288; 0 leaves
// the entry at its default, kZeros.
std::vector<HunkEntry> decodeUncompressedMap(std::span<const uint8_t> stored,
                                             const MapShape& shape) {
  std::vector<HunkEntry> entries(shape.hunkCount);
  for (uint64_t hunk = 0; hunk < shape.hunkCount; ++hunk) {
    const uint64_t number = loadBigEndian(stored.subspan(hunk * 4, 4));
    if (number != 0) {
      entries[hunk] = HunkEntry{HunkKind::kUncompressed,  0, shape.hunkBytes,
                                number * shape.hunkBytes, 0, false};
    }
  }
  return entries;
}

// The layout is part of the checksum: any change here makes existing maps fail their CRC. Code 0,
// length 300 and offset 1000 become 00, 00 01 2C, 00 00 00 00 03 E8, then the CRC.
void appendRawMapEntry(std::vector<uint8_t>& raw, uint8_t code, uint32_t length, uint64_t offset,
                       uint16_t crc) {
  uint8_t entry[12];
  entry[0] = code;
  storeBigEndian(entry + 1, length, 3);
  storeBigEndian(entry + 4, offset, 6);
  storeBigEndian(entry + 10, crc, 2);
  raw.insert(raw.end(), entry, entry + sizeof entry);
}

}  // namespace patcher::chd
