// printf-style formatting into a std::string, for the program's fixed
// message shapes.
#pragma once

#include <string>

namespace patcher::text {

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...);

}  // namespace patcher::text
