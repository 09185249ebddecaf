#include "patcher/xz/lzma_decoder.h"

#include <algorithm>
#include <cstring>

namespace patcher::xz {
namespace {

// Sets every probability of a (possibly nested) array of Prob to one half.
template <typename Array>
void resetProbs(Array& array) {
  std::fill_n(reinterpret_cast<Prob*>(&array), sizeof(array) / sizeof(Prob), kProbInit);
}

}  // namespace

bool decodeLzmaProperties(uint8_t byte, LzmaProperties& props) {
  if (byte > 224) return false;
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
    literals_.resize(coders * 0x300);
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
  resetProbs(probs_.posSlot);
  resetProbs(probs_.posSpecial);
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
  state_ = 0;
  std::fill(std::begin(reps_), std::end(reps_), 0);
}

void LzmaDecoder::initLiteralCoder(unsigned index) {
  std::fill_n(literals_.data() + size_t{index} * 0x300, 0x300, kProbInit);
  literalEpoch_[index] = epoch_;
}

template <bool kChecked>
XZ_INLINE unsigned LzmaDecoder::decodeLength(RangeDecoder& rc, LengthProbs& probs,
                                             unsigned posState) {
  if (rc.bit<kChecked>(probs.choice) == 0) return 2 + rc.bitTree<kChecked, 3>(probs.low[posState]);
  if (rc.bit<kChecked>(probs.choice2) == 0) return 10 + rc.bitTree<kChecked, 3>(probs.mid[posState]);
  return 18 + rc.bitTree<kChecked, 8>(probs.high);
}

template <bool kChecked>
LzmaOutcome LzmaDecoder::run(RangeDecoder& rcState, LzmaWindow& window) {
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

    if (rc.bit<kChecked>(p.isMatch[state * 16 + posState]) == 0) {
      const unsigned prev = pos ? out[-1] : 0;
      Prob* probs = literalCoder(((static_cast<unsigned>(pos) & lpMask) << lc) + (prev >> (8 - lc)));
      unsigned symbol = 1;
      if (state < 7) {
        for (int i = 0; i < 8; ++i) symbol = (symbol << 1) | rc.bit<kChecked>(probs[symbol]);
      } else {
        // Guided by the byte at the last match distance until the first
        // bit that differs from it.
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
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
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
      state = state < 7 ? 7 : 10;
      const unsigned lenState = len < 6 ? len - 2 : 3;
      const unsigned slot = rc.bitTree<kChecked, 6>(p.posSlot[lenState]);
      if (slot < 4) {
        rep0 = slot;
      } else {
        const unsigned direct = (slot >> 1) - 1;
        uint32_t dist = (2u | (slot & 1)) << direct;
        if (slot < 14) {
          dist += rc.reverseBitTree<kChecked>(p.posSpecial + dist - slot, direct);
        } else {
          dist += rc.directBits<kChecked>(direct - 4) << 4;
          dist += rc.reverseBitTree<kChecked>(p.align, 4);
        }
        rep0 = dist;
      }
      if (rep0 == 0xFFFFFFFFu) {
        rc.normalize<true>();
        outcome = rc.overrun      ? LzmaOutcome::kInputEnded
                  : rc.code == 0 ? LzmaOutcome::kEndMarker
                                 : LzmaOutcome::kEndMarkerInData;
        break;
      }
    } else {
      if (rc.bit<kChecked>(p.isRepG0[state]) == 0) {
        if (rc.bit<kChecked>(p.isRep0Long[state * 16 + posState]) == 0) {
          // One byte from the last distance.
          state = state < 7 ? 9 : 11;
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
      state = state < 7 ? 8 : 11;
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
