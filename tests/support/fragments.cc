/*
 * Splits a pattern at its bars and checks a text against the parts, either for holding them all or
 * for being one of them. Both checks return gtest results, so a failure prints the text.
 */
#include "tests/support/fragments.h"

#include <algorithm>

namespace patcher::test_support {

std::vector<std::string> fragments(std::string_view pattern) {
  std::vector<std::string> parts;
  // With "a|" the second round starts at the pattern's size and still adds the empty last part.
  // Without a further bar, start becomes size + 1 and the loop ends.
  for (size_t start = 0, bar; start <= pattern.size(); start = bar + 1) {
    bar = std::min(pattern.find('|', start), pattern.size());
    parts.emplace_back(pattern.substr(start, bar - start));
  }
  return parts;
}

::testing::AssertionResult containsEveryFragment(std::string_view text, std::string_view pattern) {
  for (const std::string& part : fragments(pattern)) {
    // An empty part is found in every text, so "a||b" asks no more than "a|b".
    if (text.find(part) == std::string_view::npos) {
      return ::testing::AssertionFailure() << "\"" << part << "\" is missing from: " << text;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult isOneOfFragments(std::string_view text, std::string_view pattern) {
  const std::vector<std::string> parts = fragments(pattern);
  if (std::find(parts.begin(), parts.end(), text) != parts.end())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" is none of: " << pattern;
}

}  // namespace patcher::test_support
