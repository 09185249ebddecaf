#include "patcher/frontend/track_discovery.h"

#include <algorithm>
#include <array>

#include "patcher/archive/archive_reader.h"
#include "patcher/chd/chd_file.h"
#include "patcher/frontend/archive_layouts.h"
#include "patcher/frontend/other_layouts.h"
#include "patcher/frontend/rip_layout.h"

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

// `wanted` in lower case; the path's extension in any case.
bool hasExtension(std::string_view path, std::string_view wanted) {
  const std::string_view extension = paths::extension(path);
  return extension.size() == wanted.size() &&
         std::equal(extension.begin(), extension.end(), wanted.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

bool hasBinExtension(std::string_view path) { return hasExtension(path, ".bin"); }
bool hasChdExtension(std::string_view path) { return hasExtension(path, ".chd"); }

constexpr int64_t kFrameSize = 2352;

// "MODE1_RAW 204,813 frames + AUDIO 1,220 frames"; a pregap that the CHD
// leaves out is named, since the split layout's Track 2 holds it.
std::string describeTracks(const std::vector<chd::CdTrack>& tracks) {
  std::string text;
  for (const chd::CdTrack& track : tracks) {
    if (!text.empty()) text += " + ";
    text += track.type + " " + withThousands(track.frames) + " frames";
    if (!track.pregapStored && track.pregap > 0) {
      text += " (pregap of " + withThousands(track.pregap) + " frames not stored)";
    }
  }
  return text;
}

// Whether a CHD's track list is exactly the disc's two tracks.
bool holdsTheDisc(const std::vector<chd::CdTrack>& tracks, int64_t track1Size, int64_t track2Size) {
  if (track1Size % kFrameSize != 0 || track2Size % kFrameSize != 0 || tracks.size() != 2) {
    return false;
  }
  const chd::CdTrack& data = tracks[0];
  const chd::CdTrack& audio = tracks[1];
  return data.type == "MODE1_RAW" && data.frames == track1Size / kFrameSize && audio.isAudio() &&
         audio.frames == track2Size / kFrameSize && audio.pregapStored;
}

struct TrackSearch {
  int64_t track1Size;
  int64_t track2Size;
  TrackPair found;
  std::string firstMerged;              // the first .bin of both sizes together
  std::vector<std::string> chdEntries;  // every .chd, in walk order
  std::vector<WalkedFile> files;        // every file, in walk order, for the other layouts

  // The pair after the walk: the split layout if both tracks were found,
  // else a merged .bin, else a CHD of the disc, else what was found.
  TrackPair result() const {
    if (!found.Track1Path.empty() && !found.Track2Path.empty()) return found;
    if (!firstMerged.empty()) return TrackPair{firstMerged, firstMerged, TrackLayout::kMerged};
    std::string firstUnreadable;
    for (const std::string& chd : chdEntries) {
      Result<std::vector<chd::CdTrack>> tracks = chd::readCdTrackList(chd);
      if (tracks.ok() && holdsTheDisc(*tracks, track1Size, track2Size)) {
        return TrackPair{chd, chd, TrackLayout::kChd};
      }
      if (!tracks.ok() && firstUnreadable.empty()) firstUnreadable = chd;
    }
    // A CHD whose track list cannot be read (it needs a parent, is of another
    // version, is damaged) may well be the player's dump: the run then says
    // what is wrong with it, where "could not locate" would not.
    if (!firstUnreadable.empty())
      return TrackPair{firstUnreadable, firstUnreadable, TrackLayout::kChd};
    // Only now, so that every folder the three layouts above take is taken
    // the same way.
    const TrackPair other = findOtherLayouts(files, track1Size, track2Size);
    if (!other.Track1Path.empty() && !other.Track2Path.empty()) return other;
    Result<TrackPair> rip = findRip(files, track1Size, track2Size);
    if (rip.ok() && !rip->Track1Path.empty() && !rip->Track2Path.empty()) return *rip;
    // Archives last: every layout above, searched inside each one.
    const TrackPair archived = findInArchives(files, track1Size, track2Size);
    if (!archived.Track1Path.empty()) return archived;
    return found;
  }

  // The pair after the walk, or, when no layout is complete, why a rip
  // that is there cannot be used.
  Result<TrackPair> located() const {
    TrackPair pair = result();
    if (!pair.Track1Path.empty() && !pair.Track2Path.empty()) return pair;
    const Result<TrackPair> rip = findRip(files, track1Size, track2Size);
    if (!rip.ok()) return rip.status();
    return pair;
  }

  // One entry of the walk, with its own (not followed) file information.
  // Every layout sees regular files only: a link is never followed (to a
  // file or a folder, or dangling), and a device, pipe or socket is never
  // opened, whatever its name, since opening one can wait forever.
  void visit(const std::string& path, const platform::FileInfo& info) {
    if (info.isDirectory) {
      walkFolder(path);
      return;
    }
    if (!info.isRegular) return;
    files.push_back({path, info.size});
    if (hasChdExtension(path)) chdEntries.push_back(path);
    if (!hasBinExtension(path)) return;
    if (firstMerged.empty() && info.size == track1Size + track2Size) firstMerged = path;
    if (found.Track1Path.empty() && info.size == track1Size) {
      found.Track1Path = path;
    } else if (found.Track2Path.empty() && info.size == track2Size) {
      found.Track2Path = path;
    }
  }

  // A folder read only part way is walked with the names that were read.
  void walkFolder(const std::string& folder) {
    platform::DirectoryListing listing = platform::listDirectory(folder);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });  // byte order
    // The listing's own information: no second question per entry.
    for (const platform::DirectoryEntry& entry : listing.entries) {
      if (entry.info) visit(paths::native::join(folder, entry.name), *entry.info);
    }
  }
};

// The walk of the tree at `folder` for every layout, run to its end.
TrackSearch walkTree(const std::string& folder, int64_t track1Size, int64_t track2Size) {
  TrackSearch search{track1Size, track2Size, {}, {}, {}, {}};
  // The root is visited under its own name, as passed; a root that is a
  // link is not followed.
  Result<platform::FileInfo> root = platform::lstatPath(folder);
  if (root.ok()) search.visit(folder, *root);
  return search;
}

// A dropped CHD is always read as one: the disc's, or one whose track list
// cannot be read (the run then names its fault); any other is refused here
// with what it holds, where hashing the compressed file as Track 1 would
// only show a meaningless size.
Result<TrackPair> droppedChd(const std::string& path) {
  Result<std::vector<chd::CdTrack>> tracks = chd::readCdTrackList(path);
  if (tracks.ok() && !holdsTheDisc(*tracks, kTrack1Size, kTrack2Size)) {
    const std::string retail = describeTracks(
        {{1, "MODE1_RAW", kTrack1Size / kFrameSize}, {2, "AUDIO", kTrack2Size / kFrameSize}});
    return Status::error(path + ": this CHD holds " + describeTracks(*tracks) +
                         "; the retail disc is " + retail);
  }
  return TrackPair{path, path, TrackLayout::kChd};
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

std::string_view trimDroppedPath(std::string_view path) { return trimCharacters(path, "\"' "); }

std::string_view trimTypedLine(std::string_view line) {
  return trimCharacters(trimWhiteSpace(line), "\"'");
}

TrackPair findTrackPairInDir(const std::string& folder, int64_t track1Size, int64_t track2Size) {
  return walkTree(folder, track1Size, track2Size).result();
}

namespace {

// Where each track's bytes are in the layout's files.
std::pair<fileops::TrackLocation, fileops::TrackLocation> locationsInFiles(const TrackPair& pair,
                                                                           int64_t track1Size,
                                                                           int64_t track2Size) {
  using fileops::TrackLocation;
  // A track in its own file, in its form.
  auto ownFile = [&pair](const std::string& path, TrackForm form, int64_t size) {
    switch (form) {
      case TrackForm::kSubchannel: return TrackLocation::subchannelRange(path, 0, size);
      case TrackForm::kEcm: return TrackLocation::inEcm(path, 0, size);
      case TrackForm::kUserData: return TrackLocation::userDataSectors(path, size);
      case TrackForm::kWav: return TrackLocation::wavAudio(path, pair.Track2Silence, size);
      case TrackForm::kFlac: return TrackLocation::flacAudio(path, pair.Track2Silence, size);
      case TrackForm::kPlain: break;
    }
    return TrackLocation::wholeFile(path);
  };
  switch (pair.Layout) {
    case TrackLayout::kMerged:
      return {TrackLocation::fileRange(pair.Track1Path, 0, track1Size),
              TrackLocation::fileRange(pair.Track2Path, track1Size, track2Size)};
    case TrackLayout::kChd:
      return {TrackLocation::inChd(pair.Track1Path, 1), TrackLocation::inChd(pair.Track2Path, 2)};
    case TrackLayout::kSubchannel:
      return {TrackLocation::subchannelRange(pair.Track1Path, 0, track1Size),
              TrackLocation::subchannelRange(pair.Track2Path, track1Size, track2Size)};
    case TrackLayout::kEcm:
      return {TrackLocation::inEcm(pair.Track1Path, 0, track1Size),
              TrackLocation::inEcm(pair.Track2Path, track1Size, track2Size)};
    case TrackLayout::kSplit: break;
  }
  return {ownFile(pair.Track1Path, pair.Track1Form, track1Size),
          ownFile(pair.Track2Path, pair.Track2Form, track2Size)};
}

}  // namespace

std::pair<fileops::TrackLocation, fileops::TrackLocation> trackLocations(const TrackPair& pair,
                                                                         int64_t track1Size,
                                                                         int64_t track2Size) {
  auto locations = locationsInFiles(pair, track1Size, track2Size);
  if (pair.InArchive) {
    locations.first = locations.first.inArchiveMember(pair.Track1Member);
    locations.second = locations.second.inArchiveMember(pair.Track2Member);
  }
  return locations;
}

Result<TrackPair> locateTrackPair(const std::vector<std::string>& positional) {
  std::string path;
  if (!positional.empty()) {
    path = trimDroppedPath(positional.front());
  } else {
    platform::writeStdout(kBanner);
    platform::writeStdout("> ");
    platform::LineReader reader;
    path = trimTypedLine(reader.readLine());
    if (path.empty()) return TrackPair{};
  }
  // A dropped or typed path is read as Windows reads it; the names the walk
  // lists below it stay literal.
  path = paths::native::asWindowsOpensIt(path);

  Result<platform::FileInfo> info = platform::statPath(path);
  if (!info.ok()) return TrackPair{};
  if (info->isDirectory) return walkTree(path, kTrack1Size, kTrack2Size).located();
  if (!info->isRegular) return platform::notAFileError("stat", path);
  // A merged dump or a CHD holds both tracks.
  if (hasBinExtension(path) && info->size == kTrack1Size + kTrack2Size) {
    return TrackPair{path, path, TrackLayout::kMerged};
  }
  if (hasChdExtension(path)) return droppedChd(path);
  const std::string folder = paths::native::dir(path);
  auto filesBeside = [&folder] { return walkTree(folder, kTrack1Size, kTrack2Size).files; };
  if (std::optional<Result<TrackPair>> other = droppedOtherLayout(path, info->size, filesBeside)) {
    return *other;
  }
  if (std::optional<Result<TrackPair>> rip = droppedRip(path, info->size, filesBeside)) {
    return *rip;
  }
  if (archive::isArchiveName(path) || archive::isMultiPartName(path)) return droppedArchive(path);
  // Any other dropped file is Track 1 whatever it is; the patch's checks
  // judge it. Track 2 is the split layout's, searched beside it, else one
  // in another form.
  const TrackSearch beside = walkTree(folder, kTrack1Size, kTrack2Size);
  if (beside.found.Track2Path.empty()) {
    TrackPair pair = findTrack2(beside.files, path, kTrack1Size, kTrack2Size);
    pair.Track1Path = path;
    return pair;
  }
  return TrackPair{path, beside.found.Track2Path};
}

}  // namespace patcher
