/*
 * Checks how names are made fit to show, with a table of names and their expected forms. Control
 * characters become visible escapes and other bytes stay.
 */
#include "patcher/text/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace patcher::text {
namespace {

TEST(ShownNameTest, ControlCharactersAreShownEscaped) {
  struct Case {
    std::string name;
    std::string shown;
    const char* why;
  };
  // The C1 case splits its literal because a hex escape takes in all hex digits that follow, here
  // the 31. The NUL case states its length, 3, or the string would end at "a".
  const Case cases[] = {
      {"Track 1.bin", "Track 1.bin", "an ordinary name stays as it is"},
      {"C:\\disc\\Track 1.bin", "C:\\disc\\Track 1.bin", "backslashes are no escapes"},
      {"\xE5\x85\x89.bin", "\xE5\x85\x89.bin", "other characters stay"},
      {"\x1b[2Jdisc", "\\x1b[2Jdisc", "an escape sequence cannot clear the screen"},
      {"a\r\nb", "a\\x0d\\x0ab", "CR and LF cannot split the line"},
      {std::string("a\0b", 3), "a\\x00b", "a NUL byte"},
      {"\t\x7f", "\\x09\\x7f", "tab and DEL"},
      {"\xC2\x9B"
       "31m",
       "\\u009b31m", "a C1 control (CSI)"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0", "C1 ends; NBSP is no control"},
      {"\xC2", "\xC2", "a cut sequence stays"},
      {"\xFF\x1b", "\xFF\\x1b", "bytes that are not UTF-8 stay"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownName(c.name), c.shown) << c.why;
}

}  // namespace
}  // namespace patcher::text
