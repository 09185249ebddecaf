// UTF-8 <-> UTF-16 for the Windows API. Invalid input becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace patcher::platform {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// The system's description of a Win32 error code, without the trailing newline.
std::string describeError(unsigned long code);

}  // namespace patcher::platform
