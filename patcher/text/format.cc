/*
 * Formats in two passes: the first only measures, the second writes into a string of that size.
 */
#include "patcher/text/format.h"

#include <cstdarg>
#include <cstdio>

namespace patcher::text {

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  // The first pass uses up args, so the second needs this copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), pattern, again);
  va_end(again);
  text.resize(text.size() - 1);
  return text;
}

}  // namespace patcher::text
