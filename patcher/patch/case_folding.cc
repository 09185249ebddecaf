#include "patcher/patch/case_folding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "patcher/text/utf8.h"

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

}  // namespace

char32_t simpleCaseFold(char32_t c) {
  // The last range whose first code point is not above c.
  const FoldRange* it =
      std::upper_bound(std::begin(kFoldRanges), std::end(kFoldRanges), c,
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
    const char32_t fromA = text::nextCharacter(a, i);
    const char32_t fromB = text::nextCharacter(b, j);
    if (simpleCaseFold(fromA) != simpleCaseFold(fromB)) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace patcher::patch
