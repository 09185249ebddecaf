// Windows path rules as plain text work, so they can be exercised on any host.
// Both "\" and "/" separate elements; a path may begin with a volume name:
// a drive ("C:"), a UNC share ("\\server\share") or a device path
// ("\\?\C:", "\\.\UNC\server\share"). Cleaned paths use "\" only.
#include <vector>

#include "patcher/platform/paths.h"
#include "patcher/platform/paths_elements.h"
#include "patcher/text/utf8.h"

namespace patcher::paths::windows {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithFoldAscii(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
  }
  return true;
}

// A UNC volume is the server and share after `prefix`: up to the second
// separator that follows, or the whole path.
size_t uncVolumeLength(std::string_view path, size_t prefix) {
  int separators = 0;
  for (size_t i = prefix; i < path.size(); ++i) {
    if (isSeparator(path[i]) && ++separators == 2) return i;
  }
  return path.size();
}

// Length of the volume name that starts `path`; 0 when there is none.
size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0])) return 2;
  if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1]) || isSeparator(path[2])) {
    return 0;
  }
  const bool device = (path[2] == '?' || path[2] == '.') &&
                      (path.size() == 3 || isSeparator(path[3]));
  if (!device) return uncVolumeLength(path, 2);
  // "\\?\UNC\server\share" and "\\.\UNC\server\share" name a share; other
  // device paths ("\\?\C:") name their first element.
  const std::string_view afterPrefix = path.substr(std::min<size_t>(4, path.size()));
  if (startsWithFoldAscii(afterPrefix, "UNC") &&
      (afterPrefix.size() == 3 || isSeparator(afterPrefix[3]))) {
    return uncVolumeLength(path, 8);
  }
  size_t end = 4;
  while (end < path.size() && !isSeparator(path[end])) ++end;
  return std::min(end, path.size());
}

// A volume that starts with two separators is a share or a device: it is
// absolute by itself, and stands for its own root.
bool isShareVolume(std::string_view volume) {
  return volume.size() >= 2 && isSeparator(volume[0]) && isSeparator(volume[1]);
}

// The plain name of a device spelling of a drive or share: "\\?\C:" and
// "\\.\C:" are "C:", "\\?\UNC\server\share" is "\\server\share". Any other
// volume (a plain one, or a device such as "\\?\Volume{...}") stays as it is.
// `volume` uses backslashes only.
std::string plainVolume(std::string_view volume) {
  const bool device = volume.size() >= 4 && volume.substr(0, 2) == "\\\\" &&
                      (volume[2] == '?' || volume[2] == '.') && volume[3] == '\\';
  if (!device) return std::string(volume);
  const std::string_view name = volume.substr(4);
  if (startsWithFoldAscii(name, "UNC\\")) return "\\\\" + std::string(name.substr(4));
  if (name.size() == 2 && name[1] == ':' && isAsciiLetter(name[0])) return std::string(name);
  return std::string(volume);
}

// Windows keeps names made only of dots and spaces ("..."); it shortens the others.
std::string_view withoutTrailingDotsAndSpaces(std::string_view element) {
  const size_t last = element.find_last_not_of(". ");
  return last == std::string_view::npos ? element : element.substr(0, last + 1);
}

// Names in a path that begins with exactly "\\?\" reach the file system as written.
bool isLiteralPath(std::string_view path) { return path.starts_with("\\\\?\\"); }

std::string withBackslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::vector<std::string_view> elements(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Cleans the part after a volume name that was already split off, so a
// later element that looks like a drive ("x\c:") is never read as a volume.
std::string cleanAfterVolume(std::string_view volume, std::string_view rest) {
  std::string out = withBackslashes(volume);
  if (rest.empty()) {
    if (isShareVolume(volume)) return out;
    return out + ".";
  }
  const bool rooted = isSeparator(rest.front());
  const std::vector<std::string_view> kept = resolveDots(elements(rest), rooted);
  if (rooted) out += '\\';
  // "a\..\c:x" must not turn into the drive-relative "c:x".
  if (volume.empty() && !rooted && !kept.empty() && volumeLength(kept.front()) == 2) out += ".\\";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '\\';
    out += kept[i];
  }
  if (kept.empty() && !rooted) out += '.';
  return out;
}

// Simple case folding for the letters that occur in folder names: ASCII,
// Latin-1, Latin Extended-A, Vietnamese, Greek, Cyrillic and full-width
// Latin. Letters outside these ranges compare exactly.
char32_t foldCase(char32_t c) {
  auto pairLower = [](char32_t x, char32_t first, char32_t last, bool upperEven) -> char32_t {
    if (x < first || x > last) return 0;
    const bool even = (x % 2) == 0;
    return even == upperEven ? x + 1 : x;
  };
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c == 0x130 || c == 0x131) return c;  // the Turkish dotted and dotless i have no plain pair
  if (char32_t x = pairLower(c, 0x100, 0x137, true)) return x;
  if (char32_t x = pairLower(c, 0x139, 0x148, false)) return x;
  if (char32_t x = pairLower(c, 0x14A, 0x177, true)) return x;
  if (char32_t x = pairLower(c, 0x179, 0x17E, false)) return x;
  if (char32_t x = pairLower(c, 0x1E00, 0x1E95, true)) return x;
  if (char32_t x = pairLower(c, 0x1EA0, 0x1EFF, true)) return x;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (char32_t x = pairLower(c, 0x460, 0x481, true)) return x;
  if (char32_t x = pairLower(c, 0x48A, 0x4BF, true)) return x;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (foldCase(text::nextCharacter(a, i)) != foldCase(text::nextCharacter(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace

std::string clean(std::string_view path) {
  const size_t volume = volumeLength(path);
  return cleanAfterVolume(path.substr(0, volume), path.substr(volume));
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : clean(b);
  if (b.empty()) return clean(a);
  std::string joined(a);
  if (isSeparator(a.back())) {
    // No second separator: "\" + "\x" must not become the share-like "\\x".
    while (!b.empty() && isSeparator(b.front())) b.remove_prefix(1);
  } else if (a.back() != ':') {
    joined += '\\';  // after "C:" the next element stays drive-relative
  }
  joined += b;
  return clean(joined);
}

std::string dir(std::string_view path) {
  const size_t volume = volumeLength(path);
  size_t end = path.size();
  while (end > volume && !isSeparator(path[end - 1])) --end;
  const std::string parent = cleanAfterVolume({}, path.substr(volume, end - volume));
  if (parent == "." && isShareVolume(path.substr(0, volume)))
    return withBackslashes(path.substr(0, volume));
  return withBackslashes(path.substr(0, volume)) + parent;
}

bool isAbsolute(std::string_view path) {
  const size_t volume = volumeLength(path);
  if (volume == 0) return false;
  if (isShareVolume(path)) return true;
  return path.size() > volume && isSeparator(path[volume]);
}

std::string absolute(std::string_view path, std::string_view workingDirectory) {
  if (isAbsolute(path)) return clean(path);
  const std::string_view workingVolume = workingDirectory.substr(0, volumeLength(workingDirectory));
  if (volumeLength(path) == 2) {
    // "C:x" is relative to drive C's current folder: the working directory
    // when it is on C: (in any spelling), else (the per-drive folder being
    // unknown) C:'s root.
    const std::string plainWorkingVolume = plainVolume(withBackslashes(workingVolume));
    if (plainWorkingVolume.size() == 2 &&
        asciiLower(plainWorkingVolume[0]) == asciiLower(path[0])) {
      return join(workingDirectory, path.substr(2));
    }
    std::string rooted(path.substr(0, 2));
    rooted += '\\';
    rooted += path.substr(2);
    return clean(rooted);
  }
  if (!path.empty() && isSeparator(path.front())) {
    // "\x" is rooted on the working directory's volume.
    std::string onVolume(workingVolume);
    onVolume += path;
    return clean(onVolume);
  }
  return join(workingDirectory, path);
}

std::optional<std::string> relative(std::string_view base, std::string_view target) {
  const std::string cleanBase = comparable(base);
  const std::string cleanTarget = comparable(target);
  const size_t baseVolumeLength = volumeLength(cleanBase);
  const size_t targetVolumeLength = volumeLength(cleanTarget);
  const std::string_view baseVolume = std::string_view(cleanBase).substr(0, baseVolumeLength);
  const std::string_view targetVolume = std::string_view(cleanTarget).substr(0, targetVolumeLength);
  if (!equalFold(baseVolume, targetVolume)) return std::nullopt;

  std::string_view baseRest = std::string_view(cleanBase).substr(baseVolumeLength);
  std::string_view targetRest = std::string_view(cleanTarget).substr(targetVolumeLength);
  if (baseRest == ".") baseRest = {};
  if (targetRest == ".") targetRest = {};
  const auto rooted = [](std::string_view volume, std::string_view rest) {
    return (!rest.empty() && rest.front() == '\\') || (rest.empty() && isShareVolume(volume));
  };
  if (rooted(baseVolume, baseRest) != rooted(targetVolume, targetRest)) return std::nullopt;

  const auto from = elements(baseRest);
  const auto to = elements(targetRest);
  size_t shared = 0;
  while (shared < from.size() && shared < to.size() && equalFold(from[shared], to[shared]))
    ++shared;
  std::string out;
  for (size_t i = shared; i < from.size(); ++i) {
    if (from[i] == "..") return std::nullopt;  // cannot climb back out of an unknown place
    if (!out.empty()) out += '\\';
    out += "..";
  }
  for (size_t i = shared; i < to.size(); ++i) {
    if (!out.empty()) out += '\\';
    out += to[i];
  }
  return out.empty() ? "." : out;
}

std::string comparable(std::string_view path) {
  const bool literal = isLiteralPath(path);
  const std::string cleaned = clean(path);
  const size_t volumeEnd = volumeLength(cleaned);
  const std::string_view volume = std::string_view(cleaned).substr(0, volumeEnd);
  std::string_view rest = std::string_view(cleaned).substr(volumeEnd);
  std::string out = plainVolume(volume);
  // "\\?\C:" alone is the drive itself; as a folder it is the drive's root.
  if (rest.empty() && out.size() == 2 && volume.size() > 2) rest = "\\";
  for (size_t start = 0;;) {
    size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view element = rest.substr(start, end - start);
    out += literal ? element : withoutTrailingDotsAndSpaces(element);
    if (end == rest.size()) break;
    out += '\\';
    start = end + 1;
  }
  return out;
}

std::string extendedLength(std::string_view path, std::string_view workingDirectory) {
  // An empty path names no file, as Windows reads it; made absolute, it
  // would name the working folder.
  if (path.empty() || isLiteralPath(path)) return std::string(path);
  const size_t volumeEnd = volumeLength(path);
  const std::string volume = withBackslashes(path.substr(0, volumeEnd));
  std::string full;
  if (volume.size() >= 4 && (volume[2] == '?' || volume[2] == '.') && volume[3] == '\\') {
    const std::string plain = plainVolume(volume);
    if (plain == volume) return std::string(path);  // a device that is no drive or share
    std::string onVolume = plain;
    onVolume += path.substr(volumeEnd);
    if (onVolume.size() == 2) onVolume += '\\';  // "\\.\C:" alone: the drive's root
    full = clean(onVolume);
  } else {
    full = absolute(path, workingDirectory);
    // A working folder in a device spelling ("\\?\C:\dumps", as some
    // launchers set it) gives such a path; it takes the rule of a given one.
    if (full.starts_with("\\\\?\\") || full.starts_with("\\\\.\\")) return extendedLength(full, {});
  }
  if (!isAbsolute(full)) return std::string(path);
  if (isShareVolume(full)) return "\\\\?\\UNC\\" + full.substr(2);
  return "\\\\?\\" + full;
}

bool namesDevice(std::string_view path) {
  const std::string volume = withBackslashes(path.substr(0, volumeLength(path)));
  const bool device = volume.size() >= 4 && volume.starts_with("\\\\") &&
                      (volume[2] == '?' || volume[2] == '.') && volume[3] == '\\';
  if (!device || plainVolume(volume) != volume) return false;  // no device, or a drive or share
  return !startsWithFoldAscii(std::string_view(volume).substr(4), "Volume{");
}

std::string asWindowsOpensIt(std::string_view path) {
  if (isLiteralPath(path)) return std::string(path);
  const size_t volumeEnd = volumeLength(path);
  std::string out(path.substr(0, volumeEnd));
  for (size_t start = volumeEnd; start <= path.size();) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    out += withoutTrailingDotsAndSpaces(path.substr(start, end - start));
    if (end == path.size()) break;
    out += path[end];
    start = end + 1;
  }
  return out;
}

std::string_view elementEndingInDotOrSpace(std::string_view path) {
  for (std::string_view element : elements(path.substr(volumeLength(path)))) {
    if (element == "." || element == "..") continue;
    if (element.back() == '.' || element.back() == ' ') return element;
  }
  return {};
}

}  // namespace patcher::paths::windows
