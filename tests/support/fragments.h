// Expected error texts given as fragments: "a|b|c" stands for the parts a,
// b and c, for messages whose exact wording belongs to the system (a path,
// an operating-system cause) or to several possible outcomes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace patcher::test_support {

// The parts of `pattern` between its '|' characters; "" gives one empty part.
std::vector<std::string> fragments(std::string_view pattern);

// Success when `text` contains every fragment of `pattern`; otherwise the
// failure names the first one missing.
::testing::AssertionResult containsEveryFragment(std::string_view text, std::string_view pattern);

// Success when `text` is exactly one of the fragments of `pattern`.
::testing::AssertionResult isOneOfFragments(std::string_view text, std::string_view pattern);

}  // namespace patcher::test_support
