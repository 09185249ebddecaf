/*
 * Reads a cue sheet's text in one pass, line by line, into a list of tracks. A line is split into
 * words, and the first of them, in upper case, picks what is done with it. Two things are carried
 * from line to line: the last FILE's name and type, copied into the tracks that follow, and the
 * current track's INDEX 00 time, from which its INDEX 01 is measured. The result therefore depends
 * on the order of the lines.
 */
#include "patcher/patch/cue_tracks.h"

#include <charconv>
#include <optional>
#include <utility>

#include "patcher/text/shown_name.h"

namespace patcher::patch {
namespace {

constexpr int64_t kFramesPerSecond = 75;

// The words are views into `line`, not copies: fileOf works out positions in the line from their
// addresses. A carriage return counts as a blank, so CRLF line ends leave no trace.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) result.push_back(line.substr(at, end - at));
    at = end;
  }
  return result;
}

// from_chars stops at the first byte it cannot use, so its end must be the text's end: "07" gives
// 7, while "7a", an empty text and a value past 64 bits give nothing.
std::optional<int64_t> number(std::string_view digits) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0)
    return std::nullopt;
  return value;
}

// "mm:ss:ff" in frames.
std::optional<int64_t> timeInFrames(std::string_view text) {
  // The length is tested first so that the subtractions cannot wrap below zero.
  if (text.size() < 8 || text[text.size() - 3] != ':' || text[text.size() - 6] != ':')
    return std::nullopt;
  const auto minutes = number(text.substr(0, text.size() - 6));
  const auto seconds = number(text.substr(text.size() - 5, 2));
  const auto frames = number(text.substr(text.size() - 2, 2));
  if (!minutes || !seconds || !frames || *minutes > kMostCueMinutes || *seconds >= 60 ||
      *frames >= kFramesPerSecond)
    return std::nullopt;
  // For example, "01:02:10" is (1 * 60 + 2) * 75 + 10 = 4,660 frames.
  return (*minutes * 60 + *seconds) * kFramesPerSecond + *frames;
}

// `word` in upper case (ASCII letters only).
std::string upperCase(std::string_view word) {
  std::string upper(word);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The name and type of a FILE line whose first word is `keyword`: FILE
// "name with blanks" TYPE, or FILE name TYPE. Empty texts when the line has
// neither.
std::pair<std::string, std::string> fileOf(std::string_view line, std::string_view keyword) {
  // `keyword` must be a view into `line` itself, since the rest is found by subtracting addresses;
  // an upper-cased copy would not do.
  std::string_view rest =
      line.substr(static_cast<size_t>(keyword.data() + keyword.size() - line.data()));
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::string_view name;
  if (rest.starts_with('"')) {
    const size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return {};
    name = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
  } else {
    const std::vector<std::string_view> items = words(rest);
    if (items.empty()) return {};
    name = items.front();
    rest.remove_prefix(static_cast<size_t>(name.data() + name.size() - rest.data()));
  }
  const std::vector<std::string_view> type = words(rest);
  return {std::string(name), type.empty() ? std::string() : std::string(type.back())};
}

}  // namespace

Result<std::vector<CueTrack>> readCueTracks(std::string_view cue) {
  // Editors on Windows often begin a UTF-8 text with a byte order mark.
  if (cue.starts_with("\xEF\xBB\xBF")) cue.remove_prefix(3);
  std::vector<CueTrack> tracks;
  int64_t index0 = -1;  // the current track's INDEX 00 in frames, -1 when it has none
  std::pair<std::string, std::string> file;  // the last FILE line's name and type
  int lineNumber = 0;
  while (!cue.empty()) {
    const size_t end = std::min(cue.find('\n'), cue.size());
    const std::string_view line = cue.substr(0, end);
    // Without a final line break `end` is already the size, so the step past the break is held to
    // what is left.
    cue.remove_prefix(std::min(end + 1, cue.size()));
    // Blank lines count too, so the number in an error is the one an editor shows.
    ++lineNumber;
    const std::vector<std::string_view> items = words(line);
    if (items.empty()) continue;
    auto unreadable = [&] {
      std::string_view shown = line;
      while (!shown.empty() && (shown.back() == '\r' || shown.back() == ' '))
        shown.remove_suffix(1);
      return Status::error("cue sheet line " + std::to_string(lineNumber) +
                           " cannot be read: " + text::shownName(shown));
    };
    // Keywords and modes in any letter case, as cue sheets are written.
    const std::string keyword = upperCase(items[0]);
    if (keyword == "TRACK") {
      const auto trackNumber = items.size() == 3 ? number(items[1]) : std::nullopt;
      if (!trackNumber) return unreadable();
      tracks.push_back(
          {static_cast<int>(*trackNumber), upperCase(items[2]), 0, 0, file.first, file.second});
      // Forgets the previous track's INDEX 00, which would otherwise be paired with this track's
      // INDEX 01.
      index0 = -1;
    } else if (keyword == "FILE") {
      file = fileOf(line, items[0]);
    } else if (keyword == "PREGAP") {
      const auto time = items.size() == 2 ? timeInFrames(items[1]) : std::nullopt;
      if (time && !tracks.empty()) tracks.back().addedPregapFrames = *time;
    } else if (keyword == "INDEX") {
      const auto indexNumber = items.size() == 3 ? number(items[1]) : std::nullopt;
      const auto time = items.size() == 3 ? timeInFrames(items[2]) : std::nullopt;
      if (!indexNumber || !time || tracks.empty()) return unreadable();
      if (*indexNumber == 0) index0 = *time;
      // INDEX 00 at 00:10:00 (750) and INDEX 01 at 00:12:00 (900) give 150 frames. An INDEX 01
      // that comes first, or lies earlier than INDEX 00, leaves the pregap at 0.
      if (*indexNumber == 1 && index0 >= 0 && *time >= index0)
        tracks.back().pregapFrames = *time - index0;
    }
  }
  return tracks;
}

}  // namespace patcher::patch
