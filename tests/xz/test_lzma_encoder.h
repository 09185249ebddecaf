// A deliberately simple LZMA encoder for tests: the caller picks every symbol
// (literal, match, repeated match, end marker), so that chunks can hold what
// no real encoder writes: lc + lp above 4, matches reaching too far, markers
// in the middle of a chunk. Its output for ordinary properties is checked
// against liblzma's decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace patcher::xz::test_support {

class TestLzmaEncoder {
 public:
  TestLzmaEncoder(unsigned lc, unsigned lp, unsigned pb);

  void literal(uint8_t byte);
  // A new match; `distance` counts from 1 (the byte just before).
  void match(uint32_t distance, unsigned length);
  void rep0(unsigned length);  // a repeated match at the last distance, length 2 or more
  void shortRep();             // one byte at the last distance
  void endMarker();
  // Ends the range coding; call once, after the last symbol.
  void flush();
  // Starts the range coding of a further chunk that keeps the state and the
  // probabilities, as an LZMA2 chunk without reset does.
  void nextChunk();
  // Bytes that enter the dictionary uncoded, as an uncompressed chunk's do.
  void prime(const std::vector<uint8_t>& bytes);

  const std::vector<uint8_t>& compressed() const { return out_; }
  // What the symbols decode to; a match beyond the data reads as zero bytes.
  const std::vector<uint8_t>& uncompressed() const { return data_; }
  uint8_t propertiesByte() const { return static_cast<uint8_t>((pb_ * 5 + lp_) * 9 + lc_); }

 private:
  void bit(uint16_t& prob, unsigned b);
  void bitTree(uint16_t* probs, unsigned bits, unsigned value);
  void reverseBitTree(uint16_t* probs, unsigned bits, unsigned value);
  void directBits(uint32_t value, unsigned bits);
  void shiftLow();
  void length(unsigned base, unsigned length, unsigned posState);
  void copy(uint32_t distance, unsigned length);
  unsigned posState() const { return static_cast<unsigned>(data_.size()) & ((1u << pb_) - 1); }

  unsigned lc_, lp_, pb_;
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t cache_ = 0;
  uint64_t cacheSize_ = 1;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> data_;
  unsigned state_ = 0;
  uint32_t reps_[4] = {0, 0, 0, 0};  // distances minus one, as coded
  // Probability tables, laid out by offset into one array.
  std::vector<uint16_t> p_;
};

// Codes `content` after what `encoder` holds with a naive greedy matcher
// over the last `window` bytes, using every kind of symbol.
void encodeGreedy(TestLzmaEncoder& encoder, const std::vector<uint8_t>& content, size_t window);

// One LZMA2 chunk around `encoder`'s output: `control` 0x80..0xFF with the
// reset bits; the properties byte is added for 0xC0 and above.
std::vector<uint8_t> lzmaChunk(uint8_t control, const TestLzmaEncoder& encoder,
                               size_t uncompressedSize);

}  // namespace patcher::xz::test_support
