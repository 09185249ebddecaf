// Placeholder until the Windows path rules land.
#include "patcher/platform/paths.h"

namespace patcher::paths::windows {

std::string clean(std::string_view path) { return std::string(path); }
std::string join(std::string_view a, std::string_view b) { return std::string(a) + "\\" + std::string(b); }
std::string dir(std::string_view path) { return std::string(path); }
bool isAbsolute(std::string_view path) { return path.size() > 2 && path[1] == ':'; }
std::string absolute(std::string_view path, std::string_view) { return std::string(path); }
std::optional<std::string> relative(std::string_view, std::string_view) { return std::nullopt; }

}  // namespace patcher::paths::windows
