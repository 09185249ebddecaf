// Each platform's way of writing a console line again, checked on every host.
#include "patcher/platform/console_line.h"

#include <gtest/gtest.h>

namespace patcher::platform {
namespace {

// The count is of code points, not of terminal columns: the two Chinese characters take six bytes
// in UTF-8 and count as 2.
TEST(ConsoleLineTest, WidthCountsCharactersNotBytes) {
  const struct {
    const char* text;
    size_t width;
  } cases[] = {{"", 0}, {"[1/5] A...", 10}, {"校验", 2}, {"a—b", 3}};
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
}

TEST(ConsoleLineTest, TerminalErasesWhatIsLeftOfTheRow) {
  EXPECT_EQ(terminalRewrite("[4/5] A... 42%"), "\r[4/5] A... 42%\x1b[K");
  EXPECT_EQ(terminalRewrite(""), "\r\x1b[K");
}

// There is no erase sequence here, so the old text's width decides the padding. In the third case
// 25 characters give way to 4: 21 blanks follow the new text, and then it is written again from
// the row's start to leave the cursor right after it.
TEST(ConsoleLineTest, WindowsConsoleBlanksWhatIsLeftAndComesBack) {
  const struct {
    const char* why;
    const char* shown;
    const char* text;
    const char* written;
  } cases[] = {
      {"longer text covers the old", "A...", "A... 42%", "\rA... 42%"},
      {"same length", "A... 42%", "A... 43%", "\rA... 43%"},
      {"shorter: blanks, then the cursor after the text", "A... 42% (about 5 s left)", "A...",
       "\rA...                     \rA..."},
      {"characters, not bytes", "校验 42%", "校验", "\r校验    \r校验"},
  };
  for (const auto& c : cases) EXPECT_EQ(consoleRewrite(c.shown, c.text), c.written) << c.why;
}

}  // namespace
}  // namespace patcher::platform
