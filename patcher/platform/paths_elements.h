// Shared by both path rule sets: lexical handling of "." and "..".
#pragma once

#include <string_view>
#include <vector>

namespace patcher::paths {

// The elements left after dropping "." and letting each ".." remove the
// element before it. A rooted path drops a ".." at its root; a relative one
// keeps it, since it may climb above its start.
std::vector<std::string_view> resolveDots(const std::vector<std::string_view>& elements,
                                          bool rooted);

}  // namespace patcher::paths
