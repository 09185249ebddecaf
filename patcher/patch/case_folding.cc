#include "patcher/patch/case_folding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace patcher::patch {
namespace {

struct FoldRange {
  char32_t first;
  char32_t last;
  int32_t delta;
  uint8_t stride;  // 1: every code point of the range folds; 2: every second one
};

constexpr FoldRange kFoldRanges[] = {
#include "patcher/patch/case_folding_table.inc"
};

// The code point at the front of valid UTF-8 `text`; advances `pos` past it.
char32_t nextCodePoint(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  length = std::min(length, text.size() - pos);
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(pos + i) & 0x3F);
  pos += length;
  return c;
}

}  // namespace

char32_t simpleCaseFold(char32_t c) {
  // The last range whose first code point is not above c.
  const FoldRange* it = std::upper_bound(
      std::begin(kFoldRanges), std::end(kFoldRanges), c,
      [](char32_t value, const FoldRange& range) { return value < range.first; });
  if (it == std::begin(kFoldRanges)) return c;
  --it;
  if (c > it->last || (c - it->first) % it->stride != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + it->delta);
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (simpleCaseFold(nextCodePoint(a, i)) != simpleCaseFold(nextCodePoint(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace patcher::patch
