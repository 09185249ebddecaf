#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "patcher/platform/console.h"
#include "patcher/platform/console_line.h"

namespace patcher::platform {
namespace {

// Straight to the descriptor: no stdio buffer can reorder the two streams.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console is not worth failing the run for
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void writeStdout(std::string_view text) { writeAll(STDOUT_FILENO, text); }
void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, text); }

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int stdoutColumns() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// The shown text's length does not matter: the terminal erases what is left.
void rewriteStdoutLine(std::string_view, std::string_view text) {
  writeStdout(terminalRewrite(text));
}

bool LineReader::fill() {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    start_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }
}

// A terminal's selection never holds the program's output.
QuickEditOff::QuickEditOff() = default;
QuickEditOff::~QuickEditOff() = default;
void QuickEditOff::restore() {}

// A terminal outlives the program, so an early Enter costs nothing to read.
void discardConsoleInput() {}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace patcher::platform
