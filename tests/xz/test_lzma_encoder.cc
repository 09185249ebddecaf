/*
 * Range-codes LZMA symbols chosen by the caller and records what they decode to. Each symbol
 * method turns its choices into bits, which bit() codes with adaptive probabilities and shiftLow()
 * turns into bytes of out_. The same methods extend data_, whose length and last byte select the
 * contexts of the next symbol, and move state_ and reps_ as a decoder would. After the last symbol
 * comes flush(), then lzmaChunk() to wrap the bytes, and only then nextChunk(), which clears them.
 */
#include "tests/xz/test_lzma_encoder.h"

#include <algorithm>

namespace patcher::xz::test_support {
namespace {

// Offsets into the probability array.
constexpr unsigned kIsMatch = 0;
constexpr unsigned kIsRep = kIsMatch + 192;
constexpr unsigned kIsRepG0 = kIsRep + 12;
constexpr unsigned kIsRepG1 = kIsRepG0 + 12;
constexpr unsigned kIsRepG2 = kIsRepG1 + 12;
constexpr unsigned kIsRep0Long = kIsRepG2 + 12;
constexpr unsigned kPosSlot = kIsRep0Long + 192;
constexpr unsigned kPosSpecial = kPosSlot + 4 * 64;
// 115 entries reach the last index used: slot 13 has base 96, offset 96 - 13 = 83, and tree nodes
// up to 31, which makes 114.
constexpr unsigned kAlign = kPosSpecial + 115;
constexpr unsigned kLengthSize = 2 + 16 * 8 * 2 + 256;
constexpr unsigned kMatchLength = kAlign + 16;
constexpr unsigned kRepLength = kMatchLength + kLengthSize;
constexpr unsigned kLiterals = kRepLength + kLengthSize;

}  // namespace

// The literal tables come last because their size depends on lc + lp. 1024 of 2048 makes both bit
// values equally likely at first.
TestLzmaEncoder::TestLzmaEncoder(unsigned lc, unsigned lp, unsigned pb)
    : lc_(lc), lp_(lp), pb_(pb), p_(kLiterals + (0x300u << (lc + lp)), 1024) {}

void TestLzmaEncoder::shiftLow() {
  // While the top byte is 0xFF and no carry has come, a later carry could still change it, so it
  // is only counted in cacheSize_. Otherwise the held bytes go out: cache 0x12 and two pending
  // 0xFF with a carry become 0x13 0x00 0x00.
  if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
    uint8_t temp = cache_;
    do {
      out_.push_back(static_cast<uint8_t>(temp + carry));
      temp = 0xFF;
    } while (--cacheSize_ != 0);
    cache_ = static_cast<uint8_t>(low_ >> 24);
  }
  ++cacheSize_;
  low_ = (low_ & 0x00FFFFFF) << 8;
}

// `prob` is the chance of a 0 in 2048ths and moves by 1/32 of the remaining distance: from 1024 to
// 1056 after a 0, to 992 after a 1.
void TestLzmaEncoder::bit(uint16_t& prob, unsigned b) {
  const uint32_t bound = (range_ >> 11) * prob;
  if (b == 0) {
    range_ = bound;
    prob = static_cast<uint16_t>(prob + ((2048 - prob) >> 5));
  } else {
    low_ += bound;
    range_ -= bound;
    prob = static_cast<uint16_t>(prob - (prob >> 5));
  }
  while (range_ < (1u << 24)) {
    range_ <<= 8;
    shiftLow();
  }
}

// Highest bit first; the leading 1 in `m` keeps the nodes of each depth apart. Value 5 in 3 bits
// uses nodes 1, 3 and 6.
void TestLzmaEncoder::bitTree(uint16_t* probs, unsigned bits, unsigned value) {
  unsigned m = 1;
  for (unsigned i = bits; i-- > 0;) {
    const unsigned b = (value >> i) & 1;
    bit(probs[m], b);
    m = (m << 1) | b;
  }
}

void TestLzmaEncoder::reverseBitTree(uint16_t* probs, unsigned bits, unsigned value) {
  unsigned m = 1;
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned b = (value >> i) & 1;
    bit(probs[m], b);
    m = (m << 1) | b;
  }
}

void TestLzmaEncoder::directBits(uint32_t value, unsigned bits) {
  for (unsigned i = bits; i-- > 0;) {
    range_ >>= 1;
    if ((value >> i) & 1) low_ += range_;
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      shiftLow();
    }
  }
}

void TestLzmaEncoder::literal(uint8_t byte) {
  const size_t pos = data_.size();
  bit(p_[kIsMatch + state_ * 16 + posState()], 0);
  const unsigned prev = pos ? data_.back() : 0;
  uint16_t* probs =
      &p_[kLiterals + 0x300 * ((((pos & ((1u << lp_) - 1))) << lc_) + (prev >> (8 - lc_)))];
  unsigned symbol = 1;
  if (state_ < 7) {
    bitTree(probs, 8, byte);
  } else {
    // After a match the byte at the last distance helps to predict this one, until the first bit
    // where the two differ; from there the plain tree is used.
    unsigned matchByte = pos > reps_[0] ? data_[pos - reps_[0] - 1] : 0;
    bool matching = true;
    for (int i = 7; i >= 0; --i) {
      const unsigned b = (byte >> i) & 1;
      if (matching) {
        const unsigned mb = (matchByte >> i) & 1;
        bit(probs[0x100 + (mb << 8) + symbol], b);
        matching = mb == b;
      } else {
        bit(probs[symbol], b);
      }
      symbol = (symbol << 1) | b;
    }
  }
  data_.push_back(byte);
  state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
}

// Takes 2 to 273 in three ranges: 2 to 9, 10 to 17, and 18 upwards. Length 12 gives l = 10 and is
// coded as 2 in the middle range.
void TestLzmaEncoder::length(unsigned base, unsigned len, unsigned ps) {
  uint16_t* probs = &p_[base];
  const unsigned l = len - 2;
  if (l < 8) {
    bit(probs[0], 0);
    bitTree(probs + 2 + ps * 8, 3, l);
  } else if (l < 16) {
    bit(probs[0], 1);
    bit(probs[1], 0);
    bitTree(probs + 2 + 128 + ps * 8, 3, l - 8);
  } else {
    bit(probs[0], 1);
    bit(probs[1], 1);
    bitTree(probs + 2 + 256, 8, l - 16);
  }
}

void TestLzmaEncoder::copy(uint32_t distance, unsigned len) {
  // Byte by byte, so that a length above the distance repeats bytes just written.
  for (unsigned i = 0; i < len; ++i) {
    const size_t pos = data_.size();
    data_.push_back(pos >= distance ? data_[pos - distance] : 0);
  }
}

void TestLzmaEncoder::match(uint32_t distance, unsigned len) {
  const unsigned ps = posState();
  bit(p_[kIsMatch + state_ * 16 + ps], 1);
  bit(p_[kIsRep + state_], 0);
  length(kMatchLength, len, ps);
  const uint32_t dist = distance - 1;
  const unsigned lenState = len < 6 ? len - 2 : 3;
  // The slot holds the top bit's position and the bit below it. Distance 101 gives dist 100, n =
  // 6, slot 13, base 96 and a rest of 4 in 5 bits.
  unsigned slot = dist;
  if (dist >= 4) {
    unsigned n = 31;
    while (!((dist >> n) & 1)) --n;
    slot = 2 * n + ((dist >> (n - 1)) & 1);
  }
  bitTree(&p_[kPosSlot + lenState * 64], 6, slot);
  if (slot >= 4) {
    const unsigned direct = (slot >> 1) - 1;
    const uint32_t base = (2u | (slot & 1)) << direct;
    const uint32_t rest = dist - base;
    if (slot < 14) {
      reverseBitTree(&p_[kPosSpecial + base - slot], direct, rest);
    } else {
      directBits(rest >> 4, direct - 4);
      reverseBitTree(&p_[kAlign], 4, rest & 15);
    }
  }
  reps_[3] = reps_[2];
  reps_[2] = reps_[1];
  reps_[1] = reps_[0];
  reps_[0] = dist;
  state_ = state_ < 7 ? 7 : 10;
  // The end marker's distance 0 wraps to this value: it is coded like a match but adds no data.
  if (dist != 0xFFFFFFFFu) copy(distance, len);
}

void TestLzmaEncoder::rep0(unsigned len) {
  const unsigned ps = posState();
  bit(p_[kIsMatch + state_ * 16 + ps], 1);
  bit(p_[kIsRep + state_], 1);
  bit(p_[kIsRepG0 + state_], 0);
  bit(p_[kIsRep0Long + state_ * 16 + ps], 1);
  length(kRepLength, len, ps);
  state_ = state_ < 7 ? 8 : 11;
  copy(reps_[0] + 1, len);
}

void TestLzmaEncoder::shortRep() {
  const unsigned ps = posState();
  bit(p_[kIsMatch + state_ * 16 + ps], 1);
  bit(p_[kIsRep + state_], 1);
  bit(p_[kIsRepG0 + state_], 0);
  bit(p_[kIsRep0Long + state_ * 16 + ps], 0);
  state_ = state_ < 7 ? 9 : 11;
  copy(reps_[0] + 1, 1);
}

void TestLzmaEncoder::endMarker() { match(0, 2); }

void TestLzmaEncoder::flush() {
  // Five shifts push out the cached byte and the four bytes of low_.
  for (int i = 0; i < 5; ++i) shiftLow();
}

void TestLzmaEncoder::nextChunk() {
  low_ = 0;
  range_ = 0xFFFFFFFFu;
  cache_ = 0;
  cacheSize_ = 1;
  out_.clear();
}

void TestLzmaEncoder::prime(const std::vector<uint8_t>& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

void encodeGreedy(TestLzmaEncoder& encoder, const std::vector<uint8_t>& content, size_t window) {
  const std::vector<uint8_t>& data = encoder.uncompressed();
  uint32_t last = 0;  // last distance used, 0 before any match
  for (size_t i = 0; i < content.size();) {
    const size_t pos = data.size();
    size_t bestLength = 0;
    uint32_t bestDistance = 0;
    for (size_t d = 1; d <= std::min(window, pos); ++d) {
      // `n % d` reads an overlapping match as the repetition that copy() will produce.
      size_t n = 0;
      while (n < 273 && i + n < content.size() && data[pos - d + (n % d)] == content[i + n]) ++n;
      // On equal lengths the nearest distance stays, unless the last one used ties, which rep0()
      // codes without a distance.
      if (n > bestLength || (n == bestLength && d == last)) {
        bestLength = n;
        bestDistance = static_cast<uint32_t>(d);
      }
    }
    if (bestLength >= 2 && bestDistance == last) {
      encoder.rep0(static_cast<unsigned>(bestLength));
    } else if (bestLength >= 3) {
      encoder.match(bestDistance, static_cast<unsigned>(bestLength));
      last = bestDistance;
    } else if (last != 0 && last <= pos && data[pos - last] == content[i]) {
      encoder.shortRep();
      bestLength = 1;
    } else {
      encoder.literal(content[i]);
      bestLength = 1;
    }
    i += bestLength;
  }
}

std::vector<uint8_t> lzmaChunk(uint8_t control, const TestLzmaEncoder& encoder,
                               size_t uncompressedSize) {
  // Both sizes are stored minus one, so neither may be 0. For 200000 bytes u is 0x30D3F, whose top
  // bits turn control 0xE0 into 0xE3.
  const size_t u = uncompressedSize - 1;
  const size_t c = encoder.compressed().size() - 1;
  std::vector<uint8_t> out{static_cast<uint8_t>(control | (u >> 16)), static_cast<uint8_t>(u >> 8),
                           static_cast<uint8_t>(u), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c)};
  if (control >= 0xC0) out.push_back(encoder.propertiesByte());
  out.insert(out.end(), encoder.compressed().begin(), encoder.compressed().end());
  return out;
}

}  // namespace patcher::xz::test_support
