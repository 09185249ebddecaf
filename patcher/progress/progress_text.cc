#include "patcher/progress/progress_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "patcher/platform/console_line.h"

namespace patcher::progress {
namespace {

using platform::displayWidth;

constexpr std::string_view kEllipsis = "...";
// The least of a stage line worth showing cut: "[4/5] P..." says the stage.
constexpr size_t kShortestCut = 10;

// `text`'s first `width` characters, never splitting one.
std::string_view firstCharacters(std::string_view text, size_t width) {
  size_t end = 0;
  for (size_t seen = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
    if (seen++ == width) break;
  }
  return text.substr(0, end);
}

// Where a cut stage line may end: not on a blank or on what opens or joins
// the words after it.
bool endsAWord(std::string_view text) {
  return !text.empty() && std::string_view(" (&,").find(text.back()) == std::string_view::npos;
}

// `stageLine` within `room` characters: whole, or cut and ended with "..."
// (its own "..." counted in the cut), at the end of a word where that keeps
// at least half of what fits; "" when even a cut does not fit.
std::string withinRoom(std::string_view stageLine, size_t room) {
  if (displayWidth(stageLine) <= room) return std::string(stageLine);
  if (room < kShortestCut) return "";
  std::string_view stem = stageLine;
  if (stem.ends_with(kEllipsis)) stem.remove_suffix(kEllipsis.size());
  const std::string_view cut = firstCharacters(stem, room - kEllipsis.size());
  std::string_view words = cut;
  if (stem.size() > cut.size() && stem[cut.size()] != ' ') {
    const size_t blank = cut.rfind(' ');
    words = cut.substr(0, blank == std::string_view::npos ? 0 : blank);
  }
  while (!words.empty() && !endsAWord(words)) words.remove_suffix(1);
  if (displayWidth(words) * 2 < displayWidth(cut)) words = cut;
  return std::string(words) + std::string(kEllipsis);
}

// What fits on a row of `columns` with the cursor still on the row, even
// after the "^C" that a terminal echoes when Ctrl+C is pressed.
constexpr int kSpareColumns = 3;
size_t roomOf(int columns) {
  return columns > kSpareColumns ? static_cast<size_t>(columns - kSpareColumns) : 0;
}

std::string timeLeft(double seconds) {
  std::string text = "(about ";
  if (seconds < 59.5) {
    text += std::to_string(std::max<long long>(1, std::llround(seconds)));
    text += " s left)";
  } else {
    text += std::to_string(std::llround(seconds / 60));
    text += " min left)";
  }
  return text;
}

}  // namespace

std::string progressText(std::string_view stageLine, int64_t done, int64_t total,
                         std::chrono::duration<double> elapsed, int columns) {
  if (total <= 0) return fittedStageLine(stageLine, columns);
  const bool finished = done >= total;
  const int percent =
      finished ? 100
               : static_cast<int>(std::min(
                     99.0, std::floor(100.0 * static_cast<double>(std::max<int64_t>(done, 0)) /
                                      static_cast<double>(total))));
  std::string share = " ";
  share += std::to_string(percent);
  share += '%';
  std::vector<std::string> suffixes;  // the longest first
  if (!finished && done > 0 && elapsed.count() > 0) {
    const double left = elapsed.count() * static_cast<double>(total - done) /
                        static_cast<double>(done);
    suffixes.push_back(share + " " + timeLeft(left));
  }
  suffixes.push_back(share);
  const size_t room = roomOf(columns);
  for (const std::string& suffix : suffixes) {
    if (suffix.size() > room) continue;
    const std::string stage = withinRoom(stageLine, room - suffix.size());
    if (!stage.empty()) return stage + suffix;
  }
  return "";
}

std::string fittedStageLine(std::string_view stageLine, int columns) {
  return withinRoom(stageLine, roomOf(columns));
}

}  // namespace patcher::progress
