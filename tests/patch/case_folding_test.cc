#include "patcher/patch/case_folding.h"

#include <gtest/gtest.h>

namespace patcher::patch {
namespace {

TEST(CaseFoldingTest, FoldsByUnicodeSimpleCaseFolding) {
  struct Case {
    char32_t from, to;
  };
  const Case cases[] = {
      {U'A', U'a'},
      {U'Z', U'z'},
      {U'a', U'a'},
      {U'_', U'_'},
      {U'\u017F', U's'},
      {U'\u212A', U'k'},
      {U'\u212B', U'\u00E5'},  // long s, Kelvin, Angstrom
      {U'\u03A3', U'\u03C3'},
      {U'\u03C2', U'\u03C3'},  // capital and final sigma
      {U'\u0100', U'\u0101'},
      {U'\u0101', U'\u0101'},
      {U'\u012E', U'\u012F'},  // alternating pairs
      {U'\u1E9E', U'\u00DF'},  // capital sharp s: a simple (S) folding
      {U'\u0130', U'\u0130'},  // dotted capital I has only a full and a Turkic folding
      {U'\U00010400', U'\U00010428'},
      {U'\U0001E921', U'\U0001E943'},
      {U'\0', U'\0'},
      {U'\U0010FFFF', U'\U0010FFFF'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(simpleCaseFold(c.from)), static_cast<uint32_t>(c.to))
        << std::hex << static_cast<uint32_t>(c.from);
  }
}

TEST(CaseFoldingTest, ComparesWholeTexts) {
  EXPECT_TRUE(equalFold("STREAM_Sizes", "stream_sizes"));
  EXPECT_TRUE(equalFold("\xC5\xBF", "S"));  // long s, two bytes against one
  EXPECT_TRUE(equalFold("\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83"));
  EXPECT_TRUE(equalFold("", ""));
  EXPECT_FALSE(equalFold("stream", "streams"));
  EXPECT_FALSE(equalFold("streams", "stream"));
  EXPECT_FALSE(equalFold("\xC3\x9F", "ss"));  // sharp s expands only in full folding
}

}  // namespace
}  // namespace patcher::patch
