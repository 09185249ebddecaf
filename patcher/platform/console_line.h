// The line of standard output that a progress display writes again in
// place while long work goes on, behind an interface so that a test's fake
// can stand in for the console; and each platform's way of writing a line
// again, as plain functions built and tested on every host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace patcher::platform {

class ConsoleLine {
 public:
  virtual ~ConsoleLine() = default;
  // Whether the output is a console (a terminal, a console window), where a
  // line can be written again; elsewhere only write() is used.
  virtual bool isConsole() = 0;
  // Characters that fit on one row of the console. A line that reaches the
  // row's end wraps, and can then no longer be written again.
  virtual int columns() = 0;
  // `text` as it is, line breaks included.
  virtual void write(std::string_view text) = 0;
  // `text` in place of `shown`, what the cursor's line holds (the cursor at
  // its end); the cursor ends after `text`. Neither holds a line break.
  virtual void rewrite(std::string_view shown, std::string_view text) = 0;
};

// Standard output, through writeStdout.
ConsoleLine& standardOutputLine();

// Characters of the UTF-8 `text`, one column each, as a console lays out the
// program's own texts (none of them holds a wide character).
size_t displayWidth(std::string_view text);

// A line written again on a terminal (ECMA-48, as every Linux terminal
// reads it): carriage return, the text, erase to the end of the row.
std::string terminalRewrite(std::string_view text);

// The same on a Windows console, which before Windows 10 knows no escape
// sequences: carriage return, the text, blanks over what `shown` had beyond
// it, then carriage return and the text again, so that the cursor ends
// right after the text.
std::string consoleRewrite(std::string_view shown, std::string_view text);

}  // namespace patcher::platform
