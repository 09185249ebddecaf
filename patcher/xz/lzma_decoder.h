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
  uint32_t dictSize;  // farthest a match may reach back; at least 1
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
  //
  // Between two resets the chunks must continue one dictionary, with the
  // same dictSize: the same bytes before window.pos as the last call left
  // (more may have been appended), or a window moved on by a multiple of 16
  // bytes that still holds at least the last dictSize of them. After any outcome but kDone, nothing
  // more may be decoded before a reset: the state may then hold a distance
  // that was refused.
  LzmaOutcome decodeChunk(std::span<const uint8_t> in, LzmaWindow& window, size_t& consumed);

 private:
  // The format's fixed dimensions.
  // States: what the last few symbols were (the table is in the .cc).
  static constexpr unsigned kStates = 12;
  // Position states: the low pb bits of the output position, pb at most 4.
  static constexpr unsigned kMaxPosStates = 1u << 4;
  // A literal coder: the plain bit tree of a byte (0x100 probabilities) and,
  // after a match, the pair of trees guided by the byte at the last distance.
  static constexpr unsigned kLiteralCoderSize = 0x300;
  // Lengths: 2 + a low, middle or high tree.
  static constexpr unsigned kMatchMinLen = 2;
  static constexpr unsigned kLenLowBits = 3;
  static constexpr unsigned kLenMidBits = 3;
  static constexpr unsigned kLenHighBits = 8;
  // Distances: a six-bit slot, chosen in a tree per length 2, 3, 4, 5+,
  // gives the top two bits and how many bits follow. Slots below 4 are the
  // distance itself; slots 4 to 13 end in a reverse bit tree of their own;
  // from slot 14 on, direct bits and then four bits in the align tree.
  static constexpr unsigned kDistStates = 4;
  static constexpr unsigned kDistSlotBits = 6;
  static constexpr unsigned kFirstTreeSlot = 4;
  static constexpr unsigned kFirstDirectSlot = 14;
  static constexpr unsigned kAlignBits = 4;
  // Distances below the first direct slot's: the trees of slots 4 to 13
  // together hold kFullDistances - kFirstDirectSlot probabilities.
  static constexpr unsigned kFullDistances = 1u << (kFirstDirectSlot / 2);

  struct LengthProbs {
    Prob choice;   // 0: the low tree
    Prob choice2;  // 0: the middle tree, 1: the high tree
    Prob low[kMaxPosStates][1u << kLenLowBits];
    Prob mid[kMaxPosStates][1u << kLenMidBits];
    Prob high[1u << kLenHighBits];
  };
  struct Probs {
    Prob isMatch[kStates][kMaxPosStates];     // literal or match of some kind
    Prob isRep[kStates];                      // new distance or a repeated one
    Prob isRepG0[kStates];                    // rep0 or another
    Prob isRepG1[kStates];                    // rep1 or another
    Prob isRepG2[kStates];                    // rep2 or rep3
    Prob isRep0Long[kStates][kMaxPosStates];  // one byte from rep0 or a length
    Prob distSlot[kDistStates][1u << kDistSlotBits];
    // The reverse trees of slots 4 to 13, the slot's tree indexed from 1 at
    // (its smallest distance - slot), so that they lie back to back from
    // index 1; index 0 is never used.
    Prob distSpecial[1 + kFullDistances - kFirstDirectSlot];
    Prob align[1u << kAlignBits];
    LengthProbs matchLen;
    LengthProbs repLen;
  };

  template <bool kChecked>
  LzmaOutcome run(RangeDecoder& rc, LzmaWindow& window);

  template <bool kChecked>
  unsigned decodeLength(RangeDecoder& rc, LengthProbs& probs, unsigned posState);

  // The probabilities of literal coder `index`, set to one half on first
  // use after a reset: with lc + lp up to 12 there are 4096 coders, too many
  // to reset eagerly for every small chunk.
  Prob* literalCoder(unsigned index) {
    Prob* coder = literals_.data() + index * kLiteralCoderSize;
    if (literalEpoch_[index] != epoch_) initLiteralCoder(index);
    return coder;
  }
  void initLiteralCoder(unsigned index);

  Probs probs_;
  LzmaProperties props_;
  // 2^(lc + lp) literal coders of kLiteralCoderSize, or more from earlier properties.
  std::vector<Prob> literals_;
  // The epoch in which each literal coder was last set to one half.
  std::vector<uint32_t> literalEpoch_;
  // Advanced by every reset, which thereby marks all literal coders stale.
  uint32_t epoch_ = 1;
  // Carried from chunk to chunk until a reset: the state and the last four
  // distances, most recent first (a distance d means d + 1 bytes back).
  unsigned state_ = 0;
  uint32_t reps_[4] = {0, 0, 0, 0};
};

}  // namespace patcher::xz
