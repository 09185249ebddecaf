// Path texts. Two rule sets as plain string functions, so both can be tested
// on any host: POSIX ("/" only) and Windows (both separators, drive letters,
// UNC volumes, drive-relative paths, case-insensitive comparison). The
// `native` namespace picks the build's own rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "patcher/status/status.h"

namespace patcher::paths {

namespace posix {
// Lexical clean-up: repeated separators, "." and ".." removed; "" gives ".".
std::string clean(std::string_view path);
// Elements joined with "/" and cleaned; empty elements are skipped.
std::string join(std::string_view a, std::string_view b);
// The path without its last element, cleaned ("." when there is none).
std::string dir(std::string_view path);
bool isAbsolute(std::string_view path);
// Against the given working directory, cleaned.
std::string absolute(std::string_view path, std::string_view workingDirectory);
// The path of `target` seen from `base`, both absolute and cleaned; "." when equal.
std::optional<std::string> relative(std::string_view base, std::string_view target);
}  // namespace posix

namespace windows {
std::string clean(std::string_view path);
std::string join(std::string_view a, std::string_view b);
std::string dir(std::string_view path);
bool isAbsolute(std::string_view path);
// A drive-relative path ("C:foo") or rooted path ("\\foo") on another volume
// than the working directory resolves against that volume's root.
std::string absolute(std::string_view path, std::string_view workingDirectory);
// Volumes and elements compared without regard to letter case;
// nothing across different volumes.
std::optional<std::string> relative(std::string_view base, std::string_view target);
}  // namespace windows

#ifdef _WIN32
namespace native = windows;
inline constexpr char kSeparator = '\\';
#else
namespace native = posix;
inline constexpr char kSeparator = '/';
#endif

// The extension: from the last "." to the end, unless a separator ("/" or
// "\\", whatever the platform) follows that dot; "" when there is none.
std::string_view extension(std::string_view path);

// `path` against the process's current directory, by the build's rules, cleaned.
Result<std::string> absolute(std::string_view path);

}  // namespace patcher::paths
