/*
 * Builds the text that replaces a progress line in place, and passes ConsoleLine calls on to the
 * console functions. The two rewrite builders only return strings; rewriteStdoutLine picks one and
 * writes it.
 */
#include "patcher/platform/console_line.h"

#include "patcher/platform/console.h"

namespace patcher::platform {
namespace {

class StandardOutputLine final : public ConsoleLine {
 public:
  bool isConsole() override { return stdoutIsTerminal(); }
  int columns() override { return stdoutColumns(); }
  void write(std::string_view text) override { writeStdout(text); }
  void rewrite(std::string_view shown, std::string_view text) override {
    rewriteStdoutLine(shown, text);
  }
};

}  // namespace

ConsoleLine& standardOutputLine() {
  static StandardOutputLine line;  // holds no state
  return line;
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  // "é" is C3 A9: C3 counts, A9 does not, so the width is 1.
  for (unsigned char byte : text) width += (byte & 0xC0) != 0x80;  // continuation bytes take none
  return width;
}

std::string terminalRewrite(std::string_view text) {
  std::string out = "\r";
  out += text;
  out += "\x1b[K";
  return out;
}

std::string consoleRewrite(std::string_view shown, std::string_view text) {
  const size_t shownWidth = displayWidth(shown);
  const size_t width = displayWidth(text);
  std::string out = "\r";
  out += text;
  if (shownWidth <= width) return out;
  // "100%" replaced by "5%" needs 4 - 2 = 2 blanks; counting bytes would add too many after
  // non-ASCII text.
  out.append(shownWidth - width, ' ');
  out += '\r';
  out += text;
  return out;
}

}  // namespace patcher::platform
