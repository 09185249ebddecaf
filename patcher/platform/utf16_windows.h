// UTF-8 <-> UTF-16 for the Windows API. Invalid input becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace patcher::platform {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// The form in which every path reaches a wide file call: made absolute
// (against the current folder, or a drive's own current folder for "D:x")
// and cleaned by the program's Windows path rules, then given the
// extended-length prefix ("\\?\C:\...", "\\?\UNC\server\share\..."). So no
// path is limited to 260 characters and a listed name ending in a dot or a
// space opens as itself. Error texts keep the path as the caller spelled it.
std::wstring toWidePath(std::string_view path);

// The system's description of a Win32 error code, without the trailing newline.
std::string describeError(unsigned long code);

}  // namespace patcher::platform
