// LZMA symbol decoding (literals, matches, repeated matches) straight into
// the output buffer, which is the dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "patcher/xz/range_decoder.h"

namespace patcher::xz {

// Literal context bits, literal position bits and position bits.
struct LzmaProperties {
  unsigned lc = 0;
  unsigned lp = 0;
  unsigned pb = 0;
};

// The properties that a properties byte encodes; false above 224. Any lc + lp
// is taken (the literal tables grow to match).
bool decodeLzmaProperties(uint8_t byte, LzmaProperties& props);

// How one chunk's range-coded data ended.
enum class LzmaOutcome {
  kDone,             // the output reached its target
  kInputEnded,       // the data needed more bytes than it was given
  kPastTarget,       // a match ran beyond the target
  kBadDistance,      // a match reached before the dictionary or past its size
  kEndMarker,        // an end-of-data marker, the range coder finished
  kEndMarkerInData,  // an end-of-data marker, the range coder not finished
  kBadStart,         // the range coder's first bytes are invalid
};

// Where one chunk decodes: the dictionary is dict[0, pos), and the chunk
// writes from dict + pos up to dict + target. The buffer must stay writable
// for OutputBuffer::kSlack bytes past the target.
struct LzmaWindow {
  uint8_t* dict;
  size_t pos;
  size_t target;
  uint32_t dictSize;  // farthest a match may reach back
};

class LzmaDecoder {
 public:
  LzmaDecoder();

  // New properties; resets the state as well.
  void setProperties(const LzmaProperties& props);
  // All probabilities to one half, the state and the repeated distances to zero.
  void resetState();

  // Decodes one chunk's range-coded data `in`, all of it or until a fault.
  // `window.pos` advances past what was written and `consumed` tells the
  // input used; on kDone the range coder has been normalised for the last time.
  LzmaOutcome decodeChunk(std::span<const uint8_t> in, LzmaWindow& window, size_t& consumed);

 private:
  struct LengthProbs {
    Prob choice;
    Prob choice2;
    Prob low[16][8];
    Prob mid[16][8];
    Prob high[256];
  };
  struct Probs {
    Prob isMatch[12 * 16];
    Prob isRep[12];
    Prob isRepG0[12];
    Prob isRepG1[12];
    Prob isRepG2[12];
    Prob isRep0Long[12 * 16];
    Prob posSlot[4][64];
    Prob posSpecial[1 + 114];
    Prob align[16];
    LengthProbs matchLen;
    LengthProbs repLen;
  };

  template <bool kChecked>
  LzmaOutcome run(RangeDecoder& rc, LzmaWindow& window);

  template <bool kChecked>
  unsigned decodeLength(RangeDecoder& rc, LengthProbs& probs, unsigned posState);

  // The 0x300 probabilities of literal coder `index`, set to one half on
  // first use after a reset: with lc + lp up to 12 there are 4096 coders,
  // too many to reset eagerly for every small chunk.
  Prob* literalCoder(unsigned index) {
    Prob* coder = literals_.data() + index * 0x300;
    if (literalEpoch_[index] != epoch_) initLiteralCoder(index);
    return coder;
  }
  void initLiteralCoder(unsigned index);

  Probs probs_;
  LzmaProperties props_;
  std::vector<Prob> literals_;
  std::vector<uint32_t> literalEpoch_;
  uint32_t epoch_ = 1;
  unsigned state_ = 0;
  uint32_t reps_[4] = {0, 0, 0, 0};
};

}  // namespace patcher::xz
