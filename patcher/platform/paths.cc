#include "patcher/platform/paths.h"

#include "patcher/platform/file.h"

namespace patcher::paths {

std::string_view extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') return {};
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

Result<std::string> absolute(std::string_view path) {
  if (native::isAbsolute(path)) return native::clean(path);
  Result<std::string> cwd = platform::currentDirectory();
  if (!cwd.ok()) return cwd.status();
  return native::absolute(path, *cwd);
}

}  // namespace patcher::paths
