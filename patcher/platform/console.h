// Console and process I/O. Text is UTF-8 inside the program; a Windows
// console is written and read through its wide-character interface, while
// redirected streams carry the UTF-8 bytes unchanged. Nothing is buffered:
// every call reaches the console before it returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace patcher::platform {

void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// Whether standard output is a terminal (a console window on Windows), where
// progress that rewrites its own line makes sense.
bool stdoutIsTerminal();

// Characters that fit on one row of the terminal or console window that
// standard output is; 80 where the system does not say.
int stdoutColumns();

// Writes `text` over the line that the cursor ends, which holds `shown`, on
// the terminal or console that standard output is: terminalRewrite or
// consoleRewrite (console_line.h), through writeStdout.
void rewriteStdoutLine(std::string_view shown, std::string_view text);

// Reads one line from standard input through its own 4096-byte buffer:
// bytes up to and including the first newline, or up to end of input or a
// read error (then whatever came before, possibly nothing). Input read
// ahead past the line stays in this reader and is lost with it.
class LineReader {
 public:
  LineReader();
  std::string readLine();

 private:
  bool fill();  // false at end of input or on error

  std::vector<char> buffer_;  // 4096 bytes
  size_t start_ = 0;          // first unread byte
  size_t end_ = 0;            // one past the last byte held; start_ <= end_
};

// Drops what was typed before now when standard input is a console, so that
// a wait which follows takes only a key pressed after it began; piped or
// redirected input is left alone. Does nothing where no console keeps such input.
void discardConsoleInput();

// While the run works, a click into its console window must not pause the
// output: turns QuickEdit off on standard input when that is a console (the
// classic console has it on by default, and a click then starts a selection
// that holds every write until a key is pressed). restore() (and the
// destructor) put back the mode found; so does closing the window or Ctrl+C
// while it lives. Does nothing where there is no such console. One at a time.
class QuickEditOff {
 public:
  QuickEditOff();
  ~QuickEditOff();
  QuickEditOff(const QuickEditOff&) = delete;
  QuickEditOff& operator=(const QuickEditOff&) = delete;
  void restore();
};

// The program's arguments as UTF-8; on Windows taken from the wide command line.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace patcher::platform
