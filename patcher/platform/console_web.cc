// The console of the web build: the program's text goes to the page through
// the module's consoleWrite(stream, text) (1 standard output, 2 standard
// error), which the page's worker provides; the page has no keyboard input
// for the program, so standard input is always at its end.
#include <emscripten.h>

#include "patcher/platform/console.h"
#include "patcher/platform/console_line.h"

namespace patcher::platform {
namespace {

// Takes the bytes as UTF-8; the page shows each piece as it comes.
EM_JS(void, pageWrite, (int stream, const char* text, size_t size),
      { Module["consoleWrite"](stream, UTF8ToString(text, size)); });

void writeTo(int stream, std::string_view text) {
  if (!text.empty()) pageWrite(stream, text.data(), text.size());
}

}  // namespace

void writeStdout(std::string_view text) { writeTo(1, text); }
void writeStderr(std::string_view text) { writeTo(2, text); }

// The page draws its own progress: no line is rewritten in place.
bool stdoutIsTerminal() { return false; }

// Asked only of a terminal, which the page never is.
int stdoutColumns() { return 80; }
void rewriteStdoutLine(std::string_view, std::string_view text) {
  writeStdout(terminalRewrite(text));
}

bool LineReader::fill() { return false; }

QuickEditOff::QuickEditOff() = default;
QuickEditOff::~QuickEditOff() = default;
void QuickEditOff::restore() {}

void discardConsoleInput() {}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace patcher::platform
