/*
 * Hands out buffered input one line at a time, with the bytes from start_ to end_ still unread
 * between calls.
 */
#include <algorithm>

#include "patcher/platform/console.h"

namespace patcher::platform {

LineReader::LineReader() : buffer_(4096) {}

std::string LineReader::readLine() {
  std::string line;
  for (;;) {
    // Lines keep their newline, so an empty result means that fill gave nothing more.
    if (start_ == end_ && !fill()) return line;
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    const auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto newline = std::find(first, last, '\n');
    if (newline != last) {
      line.append(first, newline + 1);
      start_ = static_cast<size_t>(newline + 1 - buffer_.begin());
      return line;
    }
    line.append(first, last);
    start_ = end_;
  }
}

}  // namespace patcher::platform
