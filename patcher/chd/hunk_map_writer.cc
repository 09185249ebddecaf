// The writing side of the compressed hunk map: the inverse of
// decodeCompressedMap, with the same codes, tree layout and CRC.
#include <algorithm>
#include <array>
#include <bit>

#include "patcher/chd/big_endian.h"
#include "patcher/chd/crc16.h"
#include "patcher/chd/hunk_map.h"

namespace patcher::chd {
namespace {

// Bits most significant first, as the reader takes them.
class BitWriter {
 public:
  void write(uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (bitCount_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bitCount_ % 8));
      ++bitCount_;
    }
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

using CodeLengths = std::array<uint8_t, kCodeCount>;

// Huffman code lengths for the symbol counts. Symbols never used get none; a
// lone symbol gets one bit.
CodeLengths huffmanLengths(const std::array<uint64_t, kCodeCount>& counts) {
  std::array<uint64_t, kCodeCount> weights = counts;
  for (;;) {
    // Merge the two lightest subtrees until one is left; every symbol of a
    // merged subtree goes one level deeper.
    struct Subtree {
      uint64_t weight;
      uint32_t symbols;  // bit per symbol
    };
    std::vector<Subtree> forest;
    for (unsigned s = 0; s < kCodeCount; ++s) {
      if (weights[s] != 0) forest.push_back({weights[s], 1u << s});
    }
    CodeLengths lengths{};
    if (forest.size() == 1) lengths[std::countr_zero(forest[0].symbols)] = 1;
    while (forest.size() > 1) {
      std::sort(forest.begin(), forest.end(),
                [](const Subtree& a, const Subtree& b) { return a.weight > b.weight; });
      const Subtree a = forest.back();
      forest.pop_back();
      const Subtree b = forest.back();
      forest.pop_back();
      for (unsigned s = 0; s < kCodeCount; ++s) {
        if (((a.symbols | b.symbols) >> s) & 1u) ++lengths[s];
      }
      forest.push_back({a.weight + b.weight, a.symbols | b.symbols});
    }
    if (*std::max_element(lengths.begin(), lengths.end()) <= kMaxCodeBits) return lengths;
    // Too deep: flatten the weights and build again. Equal weights give a
    // depth of 4 for 16 symbols, so this ends.
    for (uint64_t& weight : weights) {
      if (weight != 0) weight = weight / 2 + 1;
    }
  }
}

// The canonical codes of `lengths`, numbered as the reader numbers them: from
// the longest length down, symbols in order within a length.
std::array<uint32_t, kCodeCount> canonicalCodes(const CodeLengths& lengths) {
  std::array<uint32_t, kMaxCodeBits + 1> histogram{};
  for (uint8_t length : lengths) ++histogram[length];
  std::array<uint32_t, kMaxCodeBits + 1> next{};
  uint32_t start = 0;
  for (unsigned length = kMaxCodeBits; length > 0; --length) {
    next[length] = start;
    start = (start + histogram[length]) >> 1;
  }
  std::array<uint32_t, kCodeCount> codes{};
  for (unsigned s = 0; s < kCodeCount; ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// The lengths 4 bits each; 1 is the escape: "1 1" is a length of one, "1 L n"
// is n + 3 times L.
void writeTree(BitWriter& bits, const CodeLengths& lengths) {
  for (unsigned s = 0; s < kCodeCount;) {
    const uint8_t length = lengths[s];
    unsigned run = 1;
    while (s + run < kCodeCount && lengths[s + run] == length) ++run;
    if (length == 1) {
      bits.write(1, kTreeLengthBits);
      bits.write(1, kTreeLengthBits);
      s += 1;
    } else if (run >= 3) {
      bits.write(1, kTreeLengthBits);
      bits.write(length, kTreeLengthBits);
      bits.write(run - 3, kTreeLengthBits);
      s += run;
    } else {
      bits.write(length, kTreeLengthBits);
      s += 1;
    }
  }
}

unsigned bitsFor(uint64_t value) { return static_cast<unsigned>(std::bit_width(value)); }

}  // namespace

std::vector<uint8_t> encodeCompressedMap(std::span<const HunkEntry> entries, uint32_t hunkBytes) {
  // Each hunk's code: a copy of the hunk after the previous copy's, or of
  // the same hunk, needs no number.
  std::vector<uint8_t> codes;
  codes.reserve(entries.size());
  std::vector<uint8_t> raw;
  raw.reserve(entries.size() * 12);
  uint64_t lastSelf = 0;
  uint32_t maxLength = 0;
  uint64_t maxSelf = 0;
  for (const HunkEntry& entry : entries) {
    switch (entry.kind) {
      case HunkKind::kCodec:
        codes.push_back(static_cast<uint8_t>(kCodeCodec0 + entry.codec));
        maxLength = std::max(maxLength, entry.length);
        appendRawMapEntry(raw, codes.back(), entry.length, entry.offset, entry.crc);
        break;
      case HunkKind::kUncompressed:
        codes.push_back(kCodeNone);
        appendRawMapEntry(raw, kCodeNone, hunkBytes, entry.offset, entry.crc);
        break;
      default:  // kCopy; the writer makes nothing else
        if (entry.offset == lastSelf) {
          codes.push_back(kCodeSelf0);
        } else if (entry.offset == lastSelf + 1) {
          codes.push_back(kCodeSelf1);
        } else {
          codes.push_back(kCodeSelf);
          maxSelf = std::max(maxSelf, entry.offset);
        }
        lastSelf = entry.offset;
        appendRawMapEntry(raw, kCodeSelf, 0, entry.offset, 0);
        break;
    }
  }

  // The code stream: a run of one code after its first hunk is a repeat
  // code, 3 to 18 hunks short, 19 to 274 long, its count in codes too.
  std::vector<uint8_t> symbols;
  for (size_t hunk = 0; hunk < codes.size();) {
    const uint8_t code = codes[hunk];
    symbols.push_back(code);
    size_t run = 0;
    while (hunk + 1 + run < codes.size() && codes[hunk + 1 + run] == code) ++run;
    hunk += 1 + run;
    while (run > 0) {
      if (run >= 19) {
        const size_t count = std::min<size_t>(run, 274);
        symbols.insert(symbols.end(), {kCodeRleLarge, static_cast<uint8_t>((count - 19) >> 4),
                                       static_cast<uint8_t>((count - 19) & 15)});
        run -= count;
      } else if (run >= 3) {
        symbols.insert(symbols.end(), {kCodeRleSmall, static_cast<uint8_t>(run - 3)});
        run = 0;
      } else {
        symbols.push_back(code);
        --run;
      }
    }
  }

  std::array<uint64_t, kCodeCount> counts{};
  for (uint8_t symbol : symbols) ++counts[symbol];
  const CodeLengths lengths = huffmanLengths(counts);
  const std::array<uint32_t, kCodeCount> huffman = canonicalCodes(lengths);

  BitWriter bits;
  writeTree(bits, lengths);
  for (uint8_t symbol : symbols) bits.write(huffman[symbol], lengths[symbol]);
  const unsigned lengthBits = bitsFor(maxLength);
  const unsigned selfBits = bitsFor(maxSelf);
  for (size_t hunk = 0; hunk < entries.size(); ++hunk) {
    const HunkEntry& entry = entries[hunk];
    switch (codes[hunk]) {
      case kCodeNone: bits.write(entry.crc, 16); break;
      case kCodeSelf: bits.write(static_cast<uint32_t>(entry.offset), selfBits); break;
      case kCodeSelf0:
      case kCodeSelf1: break;
      default:
        bits.write(entry.length, lengthBits);
        bits.write(entry.crc, 16);
        break;
    }
  }

  const std::vector<uint8_t>& coded = bits.bytes();
  uint64_t firstOffset = 0;
  for (const HunkEntry& entry : entries) {
    if (entry.kind == HunkKind::kCodec || entry.kind == HunkKind::kUncompressed) {
      firstOffset = entry.offset;
      break;
    }
  }
  const uint16_t mapCrc = crc16(raw);
  std::vector<uint8_t> map(kCompressedMapHeaderSize + coded.size());
  storeBigEndian(&map[0], coded.size(), 4);
  storeBigEndian(&map[4], firstOffset, 6);
  storeBigEndian(&map[10], mapCrc, 2);
  map[12] = static_cast<uint8_t>(lengthBits);
  map[13] = static_cast<uint8_t>(selfBits);
  map[14] = 0;  // parent bits: the writer makes no parent references
  std::copy(coded.begin(), coded.end(), map.begin() + kCompressedMapHeaderSize);
  return map;
}

}  // namespace patcher::chd
