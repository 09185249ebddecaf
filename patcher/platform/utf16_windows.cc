/*
 * Converts between UTF-8 and UTF-16 with two system calls each way, the first to measure and the
 * second to fill a string of that size. toWidePath applies the path rules before converting, and
 * describeError hands systemMessage to the shared rules as their source of texts.
 */
#include "patcher/platform/utf16_windows.h"

#include <windows.h>

#include "patcher/platform/file.h"
#include "patcher/platform/paths.h"
#include "patcher/platform/windows_rules.h"

namespace patcher::platform {

std::wstring toWide(std::string_view utf8) {
  // The system call rejects a zero length, so empty text returns before it.
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // The input length is explicit, so the count includes no terminating null and is exactly the
  // string's size.
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

namespace {

std::string systemMessage(unsigned long code, uint32_t language) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the system store its own buffer's address in text, hence the cast here
  // and the LocalFree below. IGNORE_INSERTS keeps placeholders such as %1 as they are, since no
  // arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) message = toUtf8(std::wstring_view(text, length));
  if (text != nullptr) LocalFree(text);
  return message;
}

// The rules header spells these ids as plain numbers to build without Windows; here they are
// checked against the real macros.
static_assert(windows::kLanguageEnglishUs == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
static_assert(windows::kLanguageUserDefault == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));

}  // namespace

std::wstring toWidePath(std::string_view path) {
  // The same starting folder as paths::absolute, so that what is checked is what is opened.
  std::string working;
  if (!paths::windows::isAbsolute(path)) {
    Result<std::string> folder = currentDirectoryFor(path);
    if (folder.ok()) working = std::move(*folder);
  }
  return toWide(paths::windows::extendedLength(path, working));
}

std::string describeError(unsigned long code) {
  return windows::describeError(code, systemMessage);
}

}  // namespace patcher::platform
