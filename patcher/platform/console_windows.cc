#include <windows.h>
#include <shellapi.h>

#include "patcher/platform/console.h"
#include "patcher/platform/console_line.h"
#include "patcher/platform/utf16_windows.h"
#include "patcher/platform/windows_rules.h"

#include <atomic>
#include <memory>

namespace patcher::platform {
namespace {

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console gets UTF-16, so the text shows whatever the code page; a file or
// pipe gets the UTF-8 bytes unchanged. Either way straight to the handle.
void writeTo(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  if (isConsole(handle)) {
    std::wstring wide = toWide(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
          written == 0) {
        return;
      }
      rest.remove_prefix(written);
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

}  // namespace

void writeStdout(std::string_view text) { writeTo(STD_OUTPUT_HANDLE, text); }
void writeStderr(std::string_view text) { writeTo(STD_ERROR_HANDLE, text); }

bool LineReader::fill() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  if (isConsole(input)) {
    // At most a third of the buffer in UTF-16 units, so the UTF-8 form fits.
    wchar_t wide[4096 / 3 + 1];
    DWORD got = 0;
    if (!ReadConsoleW(input, wide, 4096 / 3 - 1, &got, nullptr) || got == 0) return false;
    if (IS_HIGH_SURROGATE(wide[got - 1])) {  // keep a pair together
      DWORD more = 0;
      if (ReadConsoleW(input, wide + got, 1, &more, nullptr)) got += more;
    }
    const std::string utf8 = toUtf8(std::wstring_view(wide, got));
    std::copy(utf8.begin(), utf8.end(), buffer_.begin());
    start_ = 0;
    end_ = utf8.size();
    return end_ > 0;
  }
  DWORD got = 0;
  if (!ReadFile(input, buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr) ||
      got == 0) {
    return false;
  }
  start_ = 0;
  end_ = got;
  return true;
}

namespace {

const windows::ConsoleModeCalls kStandardInputMode{
    [](uint32_t& mode) {
      DWORD got = 0;
      if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &got)) return false;
      mode = got;
      return true;
    },
    [](uint32_t mode) { return SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), mode) != 0; },
};

// The one live pause, for the control handler, which runs on its own thread.
std::unique_ptr<windows::QuickEditPause> quickEditPause;
std::atomic<bool> quickEditRestored{true};

void restoreQuickEdit() {
  if (!quickEditRestored.exchange(true) && quickEditPause) quickEditPause->restore();
}

// Ctrl+C, Ctrl+Break or the window closing: the mode goes back first, then
// the system's own handling ends the process as before.
BOOL WINAPI restoreOnExit(DWORD) {
  restoreQuickEdit();
  return FALSE;
}

}  // namespace

QuickEditOff::QuickEditOff() {
  quickEditPause = std::make_unique<windows::QuickEditPause>(kStandardInputMode);
  quickEditRestored = false;
  SetConsoleCtrlHandler(restoreOnExit, TRUE);
}

// The pause itself stays until the next one replaces it: a control handler
// may still be running on its thread.
QuickEditOff::~QuickEditOff() {
  restore();
  SetConsoleCtrlHandler(restoreOnExit, FALSE);
}

void QuickEditOff::restore() { restoreQuickEdit(); }

void discardConsoleInput() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (isConsole(input)) FlushConsoleInputBuffer(input);
}

std::vector<std::string> commandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

bool stdoutIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

// The buffer's width, where the console wraps a line (the window may be narrower).
int stdoutColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) || info.dwSize.X <= 0) {
    return 80;
  }
  return info.dwSize.X;
}

// Through writeStdout, so the console gets the line in UTF-16 as every other.
void rewriteStdoutLine(std::string_view shown, std::string_view text) {
  writeStdout(consoleRewrite(shown, text));
}

}  // namespace patcher::platform
