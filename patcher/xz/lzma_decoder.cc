#include "patcher/xz/lzma_decoder.h"

#include <algorithm>
#include <cstring>

namespace patcher::xz {
namespace {

// The state: the kinds of the last symbols, oldest first. "rep" is a match
// at a repeated distance with a length, "short" one byte from rep0, and
// "nonlit" any of match, rep and short.
enum : unsigned {
  kLitLit = 0,        // literal, literal (and the start)
  kMatchLitLit = 1,   // match, literal, literal
  kRepLitLit = 2,     // rep, literal, literal
  kShortLitLit = 3,   // short, literal, literal
  kMatchLit = 4,      // match, literal
  kRepLit = 5,        // rep, literal
  kShortLit = 6,      // short, literal
  kLitMatch = 7,      // literal, match
  kLitRep = 8,        // literal, rep
  kLitShort = 9,      // literal, short
  kNonLitMatch = 10,  // nonlit, match
  kNonLitRep = 11,    // nonlit, rep or short
};

// Whether the last symbol was a literal; otherwise it was a match, rep or short.
constexpr bool lastWasLiteral(unsigned state) { return state < kLitMatch; }

// A literal forgets the oldest kind it need not keep: "x lit lit" becomes
// "lit lit", "x lit" becomes "x lit lit", "lit x" and "nonlit x" become "x lit".
constexpr unsigned stateAfterLiteral(unsigned state) {
  return state <= kShortLitLit ? kLitLit : state <= kLitShort ? state - 3 : state - 6;
}
constexpr unsigned stateAfterMatch(unsigned state) {
  return lastWasLiteral(state) ? kLitMatch : kNonLitMatch;
}
constexpr unsigned stateAfterRep(unsigned state) {
  return lastWasLiteral(state) ? kLitRep : kNonLitRep;
}
constexpr unsigned stateAfterShortRep(unsigned state) {
  return lastWasLiteral(state) ? kLitShort : kNonLitRep;
}

// The matched literal relies on this: a state that does not follow a
// literal is reached only by a match, rep or short, never by a literal.
constexpr bool transitionsKeepTheirKind(unsigned states) {
  for (unsigned s = 0; s < states; ++s) {
    if (!lastWasLiteral(stateAfterLiteral(s))) return false;
    for (unsigned next : {stateAfterMatch(s), stateAfterRep(s), stateAfterShortRep(s)}) {
      if (lastWasLiteral(next) || next >= states) return false;
    }
  }
  return true;
}

// A distance slot of 4 or more: its top two bits are 1 and the slot's
// lowest bit, and footerBits(slot) more bits follow below them.
constexpr unsigned footerBits(unsigned slot) { return (slot >> 1) - 1; }
constexpr uint32_t slotBase(unsigned slot) { return (2u | (slot & 1)) << footerBits(slot); }

// The distance that marks the end of the data instead of a match.
constexpr uint32_t kEndMarkerDistance = 0xFFFFFFFFu;

// Sets every probability of a (possibly nested) array of Prob to one half.
template <typename Array>
void resetProbs(Array& array) {
  std::fill_n(reinterpret_cast<Prob*>(&array), sizeof(array) / sizeof(Prob), kProbInit);
}

// The largest properties byte: (pb * 5 + lp) * 9 + lc with lc <= 8, lp <= 4, pb <= 4.
constexpr uint8_t kMaxPropertiesByte = (4 * 5 + 4) * 9 + 8;

}  // namespace

bool decodeLzmaProperties(uint8_t byte, LzmaProperties& props) {
  if (byte > kMaxPropertiesByte) return false;
  props.lc = byte % 9;
  props.lp = (byte / 9) % 5;
  props.pb = byte / 45;
  return true;
}

LzmaDecoder::LzmaDecoder() { setProperties(LzmaProperties{}); }

void LzmaDecoder::setProperties(const LzmaProperties& props) {
  props_ = props;
  const size_t coders = size_t{1} << (props.lc + props.lp);
  if (literalEpoch_.size() < coders) {
    // New coders carry epoch 0, which never equals a live epoch.
    literals_.resize(coders * kLiteralCoderSize);
    literalEpoch_.resize(coders, 0);
  }
  resetState();
}

void LzmaDecoder::resetState() {
  resetProbs(probs_.isMatch);
  resetProbs(probs_.isRep);
  resetProbs(probs_.isRepG0);
  resetProbs(probs_.isRepG1);
  resetProbs(probs_.isRepG2);
  resetProbs(probs_.isRep0Long);
  resetProbs(probs_.distSlot);
  resetProbs(probs_.distSpecial);
  resetProbs(probs_.align);
  for (LengthProbs* len : {&probs_.matchLen, &probs_.repLen}) {
    len->choice = kProbInit;
    len->choice2 = kProbInit;
    resetProbs(len->low);
    resetProbs(len->mid);
    resetProbs(len->high);
  }
  if (++epoch_ == 0) {
    std::fill(literalEpoch_.begin(), literalEpoch_.end(), 0);
    epoch_ = 1;
  }
  state_ = kLitLit;
  std::fill(std::begin(reps_), std::end(reps_), 0);
}

void LzmaDecoder::initLiteralCoder(unsigned index) {
  std::fill_n(literals_.data() + size_t{index} * kLiteralCoderSize, kLiteralCoderSize, kProbInit);
  literalEpoch_[index] = epoch_;
}

template <bool kChecked>
XZ_INLINE unsigned LzmaDecoder::decodeLength(RangeDecoder& rc, LengthProbs& probs,
                                             unsigned posState) {
  constexpr unsigned kMidStart = kMatchMinLen + (1u << kLenLowBits);
  constexpr unsigned kHighStart = kMidStart + (1u << kLenMidBits);
  if (rc.bit<kChecked>(probs.choice) == 0) {
    return kMatchMinLen + rc.bitTree<kChecked, kLenLowBits>(probs.low[posState]);
  }
  if (rc.bit<kChecked>(probs.choice2) == 0) {
    return kMidStart + rc.bitTree<kChecked, kLenMidBits>(probs.mid[posState]);
  }
  return kHighStart + rc.bitTree<kChecked, kLenHighBits>(probs.high);
}

// One body on purpose. Split into decodeLiteral, decodeDistance and copyMatch
// over a small cursor struct, all force-inlined, the loop ran 1.0 % more
// instructions on text and 1.8 % more on binary data (valgrind), and bench/xz
// measured it 2.4 % slower on game sectors and 2.7 % on repetitive data (CPU
// time, medians, back to back on a loaded machine): beyond the 2 % that the
// clearer layout was allowed to cost.
//
// Invariants of the loop below, which its unguarded reads and writes rely on.
//
// Output: `out < target` at the top of every symbol, so a literal or a short
// rep may write one byte unchecked; a match is copied only once its length
// fits before the target, and its block copies spill at most 15 bytes past
// it, into the slack that LzmaWindow requires.
//
// Distances: each of rep0..rep3 is either 0 from a reset or a distance that
// passed `rep0 < pos && rep0 < dictSize` when it was decoded as a new match;
// repeated matches only reorder them. Between resets dictSize stays and pos
// only grows, or the window moves on still holding dictSize bytes or more
// (decodeChunk's contract), so such a distance stays valid.
// - The matched literal reads out[-rep0-1] without a check: it runs only in
//   a state that follows a match, rep or short, and each of those passed
//   `rep0 < pos` before it wrote anything (transitionsKeepTheirKind proves
//   that no literal leads to such a state), and it stays below pos as above.
// - The short rep checks `rep0 < pos` but not the dictionary size: rep0 has
//   passed that check already, or is 0 from a reset, and every dictionary
//   holds at least one byte. Only the first symbol after a reset can fail
//   here, at pos 0. (Repeated matches share the new match's full check,
//   whose dictionary half is then redundant but costs nothing.)
//
// Input: the unchecked instance reads with no end test. It starts a symbol
// only while kMaxSymbolInput bytes remain: each decoded bit reads at most
// kMaxInputPerBit bytes, and the longest symbol is a new match with the
// longest length and distance. The checked instance finishes the chunk.
template <bool kChecked>
LzmaOutcome LzmaDecoder::run(RangeDecoder& rcState, LzmaWindow& window) {
  static_assert(kNonLitRep + 1 == kStates && transitionsKeepTheirKind(kStates));
  // The trees of slots 4 to 13 fill distSpecial from index 1 to its end, and
  // the first direct slot starts at kFullDistances.
  static_assert(slotBase(kFirstTreeSlot) - kFirstTreeSlot == 0);
  static_assert(slotBase(kFirstDirectSlot - 1) - (kFirstDirectSlot - 1) +
                    (1u << footerBits(kFirstDirectSlot - 1)) ==
                sizeof(Probs::distSpecial) / sizeof(Prob));
  static_assert(slotBase(kFirstDirectSlot) == kFullDistances);

  // Bits of the longest symbol, a new match: isMatch and isRep, the length's
  // two choices and its high tree, the slot, and the bits after the highest
  // slot. The others are shorter: a literal (isMatch and eight bits, matched
  // or not), a rep (isMatch, isRep, three choices of distance, a length), a
  // short rep (four bits).
  constexpr unsigned kMaxLengthBits = 2 + kLenHighBits;
  constexpr unsigned kMaxMatchBits = 2 + kMaxLengthBits + kDistSlotBits +
                                     footerBits((1u << kDistSlotBits) - 1);
  static_assert(kMaxMatchBits >= 1 + 8 && kMaxMatchBits >= 5 + kMaxLengthBits);
  constexpr long kMaxSymbolInput = kMaxMatchBits * kMaxInputPerBit;

  // Everything the loop touches lives in locals so it stays in registers.
  RangeDecoder rc = rcState;
  uint8_t* const dict = window.dict;
  uint8_t* out = dict + window.pos;
  uint8_t* const target = dict + window.target;
  const uint32_t dictSize = window.dictSize;
  const unsigned pbMask = (1u << props_.pb) - 1;
  const unsigned lpMask = (1u << props_.lp) - 1;
  const unsigned lc = props_.lc;
  unsigned state = state_;
  uint32_t rep0 = reps_[0], rep1 = reps_[1], rep2 = reps_[2], rep3 = reps_[3];
  Probs& p = probs_;
  LzmaOutcome outcome = LzmaOutcome::kDone;

  while (out < target) {
    if constexpr (!kChecked) {
      if (rc.end - rc.in < kMaxSymbolInput) break;
    }
    const size_t pos = static_cast<size_t>(out - dict);
    const unsigned posState = static_cast<unsigned>(pos) & pbMask;

    if (rc.bit<kChecked>(p.isMatch[state][posState]) == 0) {
      const unsigned prev = pos ? out[-1] : 0;
      Prob* probs =
          literalCoder(((static_cast<unsigned>(pos) & lpMask) << lc) + (prev >> (8 - lc)));
      unsigned symbol = 1;
      if (lastWasLiteral(state)) {
        for (int i = 0; i < 8; ++i) symbol = (symbol << 1) | rc.bit<kChecked>(probs[symbol]);
      } else {
        // Guided by the byte at the last match distance until the first
        // bit that differs from it: 0x100 + (match bit << 8) + symbol picks
        // one of the pair of trees above the plain one, then offs drops to 0.
        unsigned matchByte = out[-static_cast<ptrdiff_t>(rep0) - 1];
        unsigned offs = 0x100;
        do {
          matchByte <<= 1;
          const unsigned matchBit = matchByte & offs;
          const unsigned b = rc.bit<kChecked>(probs[offs + matchBit + symbol]);
          symbol = (symbol << 1) | b;
          offs &= b ? matchBit : ~matchBit;
        } while (symbol < 0x100);
      }
      *out++ = static_cast<uint8_t>(symbol);
      state = stateAfterLiteral(state);
      if constexpr (kChecked) {
        if (rc.overrun) {
          outcome = LzmaOutcome::kInputEnded;
          break;
        }
      }
      continue;
    }

    unsigned len;
    if (rc.bit<kChecked>(p.isRep[state]) == 0) {
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      len = decodeLength<kChecked>(rc, p.matchLen, posState);
      state = stateAfterMatch(state);
      const unsigned distState = std::min(len - kMatchMinLen, kDistStates - 1);
      const unsigned slot = rc.bitTree<kChecked, kDistSlotBits>(p.distSlot[distState]);
      if (slot < kFirstTreeSlot) {
        rep0 = slot;
      } else {
        const unsigned footer = footerBits(slot);
        uint32_t dist = slotBase(slot);
        if (slot < kFirstDirectSlot) {
          dist += rc.reverseBitTree<kChecked>(p.distSpecial + dist - slot, footer);
        } else {
          dist += rc.directBits<kChecked>(footer - kAlignBits) << kAlignBits;
          dist += rc.reverseBitTree<kChecked>(p.align, kAlignBits);
        }
        rep0 = dist;
      }
      if (rep0 == kEndMarkerDistance) {
        rc.normalize<true>();
        outcome = rc.overrun     ? LzmaOutcome::kInputEnded
                  : rc.code == 0 ? LzmaOutcome::kEndMarker
                                 : LzmaOutcome::kEndMarkerInData;
        break;
      }
    } else {
      if (rc.bit<kChecked>(p.isRepG0[state]) == 0) {
        if (rc.bit<kChecked>(p.isRep0Long[state][posState]) == 0) {
          state = stateAfterShortRep(state);
          if (kChecked && rc.overrun) {
            outcome = LzmaOutcome::kInputEnded;
            break;
          }
          if (rep0 >= pos) {
            outcome = LzmaOutcome::kBadDistance;
            break;
          }
          *out = out[-static_cast<ptrdiff_t>(rep0) - 1];
          ++out;
          continue;
        }
      } else {
        uint32_t dist;
        if (rc.bit<kChecked>(p.isRepG1[state]) == 0) {
          dist = rep1;
        } else {
          if (rc.bit<kChecked>(p.isRepG2[state]) == 0) {
            dist = rep2;
          } else {
            dist = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = dist;
      }
      len = decodeLength<kChecked>(rc, p.repLen, posState);
      state = stateAfterRep(state);
    }

    if (kChecked && rc.overrun) {
      outcome = LzmaOutcome::kInputEnded;
      break;
    }
    // Only bytes since the last dictionary reset, and no more than the
    // announced dictionary, can be referred to.
    if (rep0 >= pos || rep0 >= dictSize) {
      outcome = LzmaOutcome::kBadDistance;
      break;
    }
    if (len > static_cast<size_t>(target - out)) {
      outcome = LzmaOutcome::kPastTarget;
      break;
    }
    const uint8_t* src = out - rep0 - 1;
    uint8_t* const stop = out + len;
    if (rep0 >= 15) {
      // Each step reads only bytes that are already final; the last step
      // may spill into the slack past the target.
      do {
        std::memcpy(out, src, 16);
        out += 16;
        src += 16;
      } while (out < stop);
    } else if (rep0 >= 7) {
      do {
        std::memcpy(out, src, 8);
        out += 8;
        src += 8;
      } while (out < stop);
    } else if (rep0 == 0) {
      std::memset(out, out[-1], len);
    } else {
      do *out++ = *src++;
      while (out < stop);
    }
    out = stop;
  }

  rcState = rc;
  window.pos = static_cast<size_t>(out - dict);
  state_ = state;
  reps_[0] = rep0;
  reps_[1] = rep1;
  reps_[2] = rep2;
  reps_[3] = rep3;
  return outcome;
}

LzmaOutcome LzmaDecoder::decodeChunk(std::span<const uint8_t> in, LzmaWindow& window,
                                     size_t& consumed) {
  RangeDecoder rc;
  rc.in = in.data();
  rc.end = in.data() + in.size();
  const bool started = rc.start();
  consumed = static_cast<size_t>(rc.in - in.data());
  if (rc.overrun) return LzmaOutcome::kInputEnded;
  if (!started) return LzmaOutcome::kBadStart;

  LzmaOutcome outcome = run<false>(rc, window);
  if (outcome == LzmaOutcome::kDone && window.pos < window.target) outcome = run<true>(rc, window);
  if (outcome == LzmaOutcome::kDone) {
    // The encoder's flush covers the normalisation after the last bit.
    rc.normalize<true>();
    if (rc.overrun) outcome = LzmaOutcome::kInputEnded;
  }
  consumed = static_cast<size_t>(rc.in - in.data());
  return outcome;
}

}  // namespace patcher::xz
