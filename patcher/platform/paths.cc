#include "patcher/platform/paths.h"

#include "patcher/platform/file.h"
#include "patcher/platform/paths_elements.h"

namespace patcher::paths {

std::string_view extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') return {};
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

bool hasExtension(std::string_view path, std::initializer_list<std::string_view> wanted) {
  const std::string_view own = extension(path);
  const auto sameInAnyCase = [own](std::string_view lower) {
    if (own.size() != lower.size()) return false;
    for (size_t i = 0; i < own.size(); ++i) {
      const char c = own[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
    }
    return true;
  };
  for (std::string_view lower : wanted) {
    if (sameInAnyCase(lower)) return true;
  }
  return false;
}

// The result views the caller's text, which must outlive it.
std::vector<std::string_view> resolveDots(const std::vector<std::string_view>& elements,
                                          bool rooted) {
  std::vector<std::string_view> kept;
  for (std::string_view part : elements) {
    if (part == ".") continue;
    if (part == "..") {
      // A kept ".." cannot be cancelled by the next one: relative "a/../../b" gives "../b", rooted
      // "/a/../../b" gives "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  return kept;
}

Result<std::string> absolute(std::string_view path) {
  if (native::isAbsolute(path)) return native::clean(path);
  // The folder depends on the path, since on Windows "D:foo" starts from that drive's own.
  Result<std::string> cwd = platform::currentDirectoryFor(path);
  if (!cwd.ok()) return cwd.status();
  return native::absolute(path, *cwd);
}

}  // namespace patcher::paths
