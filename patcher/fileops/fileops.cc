/*
 * Digests and copies files by passing them on as whole-file track locations, and compares path
 * texts to tell whether one path lies inside another. The subpath tests share one routine, which
 * takes its path functions and separator from a rules table. The native test makes both paths
 * absolute before calling it; the POSIX and Windows tests pass their working directory through
 * instead.
 */
#include "patcher/fileops/fileops.h"

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "patcher/fileops/overlap.h"
#include "patcher/fileops/track_source.h"
#include "patcher/platform/file.h"
#include "patcher/platform/paths.h"
#include "patcher/platform/sha256.h"

namespace patcher::fileops {
namespace {

// `relative` takes the base folder first and the target second, and may give no result.
struct PathRules {
  bool (*isAbsolute)(std::string_view);
  std::string (*absolute)(std::string_view, std::string_view);
  std::optional<std::string> (*relative)(std::string_view, std::string_view);
  char separator;
};

constexpr PathRules kPosixRules{paths::posix::isAbsolute, paths::posix::absolute,
                                paths::posix::relative, '/'};
constexpr PathRules kWindowsRules{paths::windows::isAbsolute, paths::windows::absolute,
                                  paths::windows::relative, '\\'};
constexpr PathRules kNativeRules{paths::native::isAbsolute, paths::native::absolute,
                                 paths::native::relative, paths::kSeparator};

bool isSubPathBy(const PathRules& rules, std::string_view path, std::string_view dir,
                 std::string_view workingDirectory) {
  // The result leads from `dir` to `path`: for dir "/a/b", path "/a/b/c" gives "c" and path "/a/c"
  // gives "../c".
  const std::optional<std::string> fromDir =
      rules.relative(rules.absolute(dir, workingDirectory), rules.absolute(path, workingDirectory));
  if (!fromDir) return false;
  if (*fromDir == ".") return true;
  // Outside exactly when the first element climbs out of `dir`; a name that
  // merely begins with two dots ("..backup") is an ordinary entry inside it.
  const std::string_view first =
      std::string_view(*fromDir).substr(0, fromDir->find(rules.separator));
  // Without a separator, find gives npos and substr keeps the whole text, so a bare ".." is caught
  // just as "../c" is.
  return first != "..";
}

}  // namespace

std::string hexText(const std::array<uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    // The high four bits come first, so byte 0xA7 becomes "a7".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

Result<FileDigest> sha256File(const std::string& path, platform::FileSystem& fs) {
  return sha256Track(TrackLocation::wholeFile(path), fs);
}

Status copyFile(const std::string& src, const std::string& dst, platform::FileSystem& fs) {
  return copyTrack(TrackLocation::wholeFile(src), dst, fs);
}

// Each path from its own starting folder, as the file calls resolve it (a
// drive-relative "D:x" on Windows starts from drive D's current folder).
bool isSubPath(std::string_view path, std::string_view dir) {
  const Result<std::string> absolutePath = paths::absolute(path);
  const Result<std::string> absoluteDir = paths::absolute(dir);
  if (!absolutePath.ok() || !absoluteDir.ok()) return false;
  // Both paths are absolute by now, so the working directory is left empty.
  return isSubPathBy(kNativeRules, absolutePath.value(), absoluteDir.value(), {});
}

bool isSubPathPosix(std::string_view path, std::string_view dir,
                    std::string_view workingDirectory) {
  return isSubPathBy(kPosixRules, path, dir, workingDirectory);
}

bool isSubPathWindows(std::string_view path, std::string_view dir,
                      std::string_view workingDirectory) {
  return isSubPathBy(kWindowsRules, path, dir, workingDirectory);
}

}  // namespace patcher::fileops
