/*
 * Works on "/" paths purely as text, so ".." after a symbolic link removes the link's name without
 * following it. Splitting into elements, resolving dots and gluing the rest together happens in
 * clean, and the functions that return a path rely on it for their final or starting form. No
 * state is kept between calls.
 */
#include <vector>

#include "patcher/platform/paths.h"
#include "patcher/platform/paths_elements.h"

namespace patcher::paths::posix {
namespace {

std::vector<std::string_view> elements(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    // Empty pieces are skipped, so "a//b/" gives just "a" and "b".
    if (next > i) parts.push_back(path.substr(i, next - i));
    i = next + 1;
  }
  return parts;
}

}  // namespace

std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  const std::vector<std::string_view> kept = resolveDots(elements(path), rooted);
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Only a relative path can end up empty here, as "a/.." does; a rooted one keeps its "/".
  return out.empty() ? "." : out;
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : clean(b);
  if (b.empty()) return clean(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return clean(joined);
}

std::string dir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in the cut, so "/a" gives "/" and not ".".
  return clean(path.substr(0, slash + 1));
}

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string absolute(std::string_view path, std::string_view workingDirectory) {
  if (isAbsolute(path)) return clean(path);
  return join(workingDirectory, path);
}

std::optional<std::string> relative(std::string_view base, std::string_view target) {
  const std::string cleanBase = clean(base);
  const std::string cleanTarget = clean(target);
  if (isAbsolute(cleanBase) != isAbsolute(cleanTarget)) return std::nullopt;
  const auto from = elements(cleanBase);
  const auto to = elements(cleanTarget);
  // From "/a/b" to "/a/c/d" one element is shared: one ".." leaves "b", then "c/d" follows, giving
  // "../c/d".
  size_t shared = 0;
  while (shared < from.size() && shared < to.size() && from[shared] == to[shared]) ++shared;
  std::string out;
  for (size_t i = shared; i < from.size(); ++i) {
    if (from[i] == "..") return std::nullopt;  // cannot climb back out of an unknown place
    if (!out.empty()) out += '/';
    out += "..";
  }
  for (size_t i = shared; i < to.size(); ++i) {
    if (!out.empty()) out += '/';
    out += to[i];
  }
  return out.empty() ? "." : out;
}

}  // namespace patcher::paths::posix
