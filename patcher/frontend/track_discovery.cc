#include "patcher/frontend/track_discovery.h"

#include <algorithm>
#include <array>

#include "patcher/frontend/dump_layouts.h"
#include "patcher/platform/console.h"
#include "patcher/platform/file.h"
#include "patcher/platform/paths.h"

namespace patcher {
namespace {

// The UTF-8 encodings of the Unicode White_Space characters. Matching them
// as byte strings at either end gives the same cut as decoding there, since
// an encoding can only be taken apart at its lead byte.
constexpr std::array<std::string_view, 25> kWhiteSpace{
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",                                      // U+0085, U+00A0
    "\xE1\x9A\x80",                                                  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",  // U+2000..
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",                  // ..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",  // U+2028, U+2029
    "\xE2\x80\xAF", "\xE2\x81\x9F",  // U+202F, U+205F
    "\xE3\x80\x80",                  // U+3000
};

std::string_view trimWhiteSpace(std::string_view text) {
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        cut = true;
      }
    }
  }
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view space : kWhiteSpace) {
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        cut = true;
      }
    }
  }
  return text;
}

std::string_view trimCharacters(std::string_view text, std::string_view cutSet) {
  const size_t first = text.find_first_not_of(cutSet);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(cutSet) - first + 1);
}

// The layouts among the files of the tree at `folder`.
LayoutSearch searchTree(const std::string& folder, DiscSizes sizes, platform::FileSystem& fs) {
  Candidates files(walkFolder(folder, fs), sizes, fs);
  return searchLayouts(files);
}

// The pair found, or, when no layout is complete, the fault that a layout
// found, else what was found.
Result<TrackPair> located(const LayoutSearch& search) {
  if (!search.pair.complete() && search.fault) return *search.fault;
  return search.pair;
}

constexpr std::string_view kBanner =
    "===============================================================\n"
    " Tessmark - Saturn Halvern (Brisklow r5)\n"
    " SS《Halvern》Brisklow 镜像生成器\n"
    "===============================================================\n"
    "Drag & drop the folder containing your retail Japanese disc\n"
    "(Track 1.bin + Track 2.bin), then press Enter:\n"
    "请将原版日版 Saturn《Halvern》镜像所在文件夹拖入此窗口后回车：\n";

}  // namespace

std::string withThousands(int64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    const size_t left = digits.size() - i;  // digits from here to the end
    if (i > 0 && left % 3 == 0 && digits[i - 1] != '-') text += ',';
    text += digits[i];
  }
  return text;
}

constexpr const char* kTypedLineHoldsNul =
    "the line typed holds a NUL character (\\x00), which no path can hold: drop the folder onto "
    "the window or type its path again";

std::string_view trimDroppedPath(std::string_view path) { return trimCharacters(path, "\"' "); }

std::string_view trimTypedLine(std::string_view line) {
  return trimCharacters(trimWhiteSpace(line), "\"'");
}

TrackPair findTrackPairInDir(const std::string& folder, int64_t track1Size, int64_t track2Size,
                             platform::FileSystem& fs) {
  return searchTree(folder, {track1Size, track2Size}, fs).pair;
}

Result<TrackPair> locateTrackPair(const std::vector<std::string>& positional,
                                  platform::FileSystem& fs) {
  std::string path;
  if (!positional.empty()) {
    path = trimDroppedPath(positional.front());
  } else {
    platform::writeStdout(kBanner);
    platform::writeStdout("> ");
    platform::LineReader reader;
    path = trimTypedLine(reader.readLine());
    if (path.empty()) return TrackPair{};
    // The system would read the path only up to it, so another path than
    // the one typed would be opened.
    if (path.find('\0') != std::string::npos) return Status::error(kTypedLineHoldsNul);
  }
  // A dropped or typed path is read as Windows reads it; the names the walk
  // lists below it stay literal.
  path = paths::native::asWindowsOpensIt(path);

  Result<platform::FileInfo> info = fs.stat(path);
  if (!info.ok()) return TrackPair{};
  if (info->isDirectory) {
    // The search follows no link, the dropped one neither: say so, where
    // "could not locate" would leave the player guessing.
    if (Result<platform::FileInfo> own = fs.lstat(path); own.ok() && own->isLink) {
      return Status::error(path + ": " + kLinkedFolder);
    }
    return located(searchTree(path, {kTrack1Size, kTrack2Size}, fs));
  }
  if (!info->isRegular) return platform::notAFileError("stat", path);
  DroppedFile dropped(path, info->size, fs);
  if (std::optional<Result<TrackPair>> pair = droppedLayout(dropped)) return *pair;
  // Any other dropped file is Track 1 whatever it is; the patch's checks
  // judge it. Track 2 is the split layout's, searched beside it, else one
  // in another form.
  Result<std::optional<fileops::TrackLocation>> track2 = track2Beside(dropped.beside(), path, true);
  if (!track2.ok()) return track2.status();
  TrackPair pair{fileops::TrackLocation::wholeFile(path),
                 track2->value_or(fileops::TrackLocation{})};
  return pair;
}

}  // namespace patcher
