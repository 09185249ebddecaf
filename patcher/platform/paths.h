// Path texts. Two rule sets as plain string functions, so both can be tested
// on any host: POSIX ("/" only) and Windows (both separators, drive letters,
// UNC volumes, drive-relative paths, case-insensitive comparison). The
// `native` namespace picks the build's own rules.
#pragma once

#include <initializer_list>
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
// Every name is kept as written, so there is never such an element.
inline std::string_view elementEndingInDotOrSpace(std::string_view) { return {}; }
// Names are opened as written.
inline std::string asWindowsOpensIt(std::string_view path) { return std::string(path); }
}  // namespace posix

namespace windows {
std::string clean(std::string_view path);
std::string join(std::string_view a, std::string_view b);
std::string dir(std::string_view path);
bool isAbsolute(std::string_view path);
// `workingDirectory` is the folder that a relative `path` starts from: for a
// drive-relative path ("D:foo") the drive's own current folder, which
// Windows keeps apart from the process's (platform::currentDirectoryFor
// asks for the right one). Given a folder on another volume, a
// drive-relative path resolves against its drive's root, and a rooted path
// ("\\foo") against the working directory's volume.
std::string absolute(std::string_view path, std::string_view workingDirectory);
// Both compared in their `comparable` forms: volumes and elements without
// regard to letter case; nothing across different volumes.
std::optional<std::string> relative(std::string_view base, std::string_view target);

// One spelling for every way of naming the same place, for comparisons only:
// cleaned; a device spelling of a drive or share ("\\?\C:", "\\.\C:",
// "\\?\UNC\server\share") turned into the plain one ("C:", "\\server\share");
// and, except in a "\\?\" path, whose names are taken literally, each element
// without its trailing dots and spaces, which Windows drops from the names of
// a plain path ("disc." and "disc " are "disc"). Elements made only of dots
// and spaces are kept. Short 8.3 aliases ("DISC~1") are not expanded: that
// would need the file system.
std::string comparable(std::string_view path);

// The extended-length form of `path` made absolute against `workingDirectory`
// and cleaned: "\\?\C:\..." or "\\?\UNC\server\share\...". Windows hands such a
// path to the file system as it is, so it is not limited to 260 characters
// and a listed name that ends in a dot or a space opens as itself; the
// normalisation Windows skips for it has been done here. A "\\?\" path, other
// device paths ("\\.\pipe\x"), a path that stays relative and the empty path
// come back unchanged; "\\.\C:\x" becomes "\\?\C:\x".
std::string extendedLength(std::string_view path, std::string_view workingDirectory);

// Whether `path` names something in the device namespace other than a
// drive, share or volume ("\\.\pipe\x", "\\.\COM1", "\\.\PhysicalDrive0",
// "\\?\GLOBALROOT\..."): a device or pipe, never a file on a disk. DOS
// device names in a plain path ("NUL", "C:\x\CON") are not among them: every
// plain path is opened in its extended-length form, where they are ordinary names.
bool namesDevice(std::string_view path);

// A path that the player typed or passed, as every other Windows program
// opens it: each element without its trailing dots and spaces
// ("C:\disc.\Track 1.bin" is "C:\disc\Track 1.bin"); elements made only of
// dots and spaces, the volume, the separators and a "\\?\" path, whose names
// are literal, stay as written. Names read from a folder listing never go
// through this: they are the real names.
std::string asWindowsOpensIt(std::string_view path);

// The first element of `path` that ends in a dot or a space ("out.", "out2 "),
// a name that Windows would shorten wherever it is used in a plain path; ""
// when there is none. Volume names and the elements "." and ".." do not count.
std::string_view elementEndingInDotOrSpace(std::string_view path);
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
// Whether the extension is one of `wanted` (each in lower case, with its
// dot), the path's own in any case: "DISC.BIN" has ".bin".
bool hasExtension(std::string_view path, std::initializer_list<std::string_view> wanted);

// `path` against the process's current directory, by the build's rules, cleaned.
Result<std::string> absolute(std::string_view path);

}  // namespace patcher::paths
