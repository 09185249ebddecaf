#include "patcher/frontend/dump_layouts.h"

#include <array>

#include "patcher/fileops/subchannel_source.h"
#include "patcher/frontend/archive_layouts.h"
#include "patcher/frontend/rip_layout.h"
#include "patcher/frontend/track_discovery.h"
#include "patcher/platform/paths.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/text/shown_name.h"

namespace patcher {
namespace {

using fileops::TrackLocation;

// "PATH: this CHD holds ...; the retail disc is ..." (a dropped CHD of another disc).
constexpr const char* kChdOfOtherTracks = "this CHD holds ";
// "PATH: the image it describes is missing: IMAGE" (a dropped .ccd or .mds).
constexpr const char* kDescribedImageMissing = "the image it describes is missing: ";
// "PATH: this ECM file holds N bytes, ..." (a dropped .ecm of another size).
constexpr const char* kEcmOfNoTrack = "this ECM file holds ";
constexpr const char* kEcmMoreThan = "more than ";
constexpr const char* kEcmOfNoTrackEnd =
    " bytes, neither Track 1 (481,720,176 bytes) nor the whole disc (484,589,616 bytes)";

bool isBinName(std::string_view path) { return paths::hasExtension(path, {".bin"}); }
bool isChdName(std::string_view path) { return paths::hasExtension(path, {".chd"}); }
bool isEcmName(std::string_view path) { return paths::hasExtension(path, {".ecm"}); }
// The names a raw whole-disc image goes by besides .bin: CloneCD's .img,
// Alcohol's .mdf, .iso and .raw.
bool isRawImageName(std::string_view path) {
  return paths::hasExtension(path, {".img", ".mdf", ".iso", ".raw"});
}
// The names under which sectors with subchannel are kept.
bool maySubchannelName(std::string_view path) {
  return paths::hasExtension(path, {".bin", ".img", ".mdf", ".raw"});
}

// The size of `bytes` of whole sectors stored with their subchannel; -1
// when `bytes` is no whole number of sectors.
int64_t withSubchannel(int64_t bytes) {
  return bytes % sector::kRawSectorBytes == 0
             ? bytes / sector::kRawSectorBytes * fileops::kSectorWithSubchannelSize
             : -1;
}

// A location of a range of a file's bytes: TrackLocation::fileRange and the like.
using RangeKind = TrackLocation (*)(std::string, int64_t, int64_t);

// Both tracks in the one file `name`, Track 1 then Track 2, held as `kind`.
TrackPair bothIn(const Candidates& candidates, const CandidateFile& file, RangeKind kind) {
  const DiscSizes sizes = candidates.sizes();
  return {candidates.held(file, kind(file.name, 0, sizes.track1)),
          candidates.held(file, kind(file.name, sizes.track1, sizes.track2))};
}
TrackPair bothIn(const DroppedFile& file, RangeKind kind) {
  const DiscSizes sizes = file.sizes();
  return {kind(file.path(), 0, sizes.track1), kind(file.path(), sizes.track1, sizes.track2)};
}

// The first candidate with `wanted`, as a pair of both tracks held as `kind`.
template <class Wanted>
TrackPair firstHoldingBoth(Candidates& candidates, RangeKind kind, const Wanted& wanted) {
  for (size_t i = 0; i < candidates.files().size(); ++i) {
    if (wanted(i, candidates.files()[i])) return bothIn(candidates, candidates.files()[i], kind);
  }
  return {};
}

// A track found in a file of its own, under that file's name.
struct OwnFileTrack {
  std::string name;
  TrackLocation location;
};

// The first candidate other than `exclude` that holds one track of `size`
// alone: a plain .bin, sectors with subchannel, or an .ecm decoding to it.
std::optional<OwnFileTrack> trackInOwnFile(Candidates& candidates, int64_t size,
                                           const std::string& exclude) {
  for (size_t i = 0; i < candidates.files().size(); ++i) {
    const CandidateFile& file = candidates.files()[i];
    if (file.name == exclude) continue;
    if (isBinName(file.name) && file.size == size) {
      return OwnFileTrack{file.name, candidates.held(file, TrackLocation::wholeFile(file.name))};
    }
    if (maySubchannelName(file.name) && file.size == withSubchannel(size)) {
      return OwnFileTrack{
          file.name, candidates.held(file, TrackLocation::subchannelRange(file.name, 0, size))};
    }
    if (isEcmName(file.name) && candidates.ecmDecodedSize(i) == size) {
      return OwnFileTrack{file.name,
                          candidates.held(file, TrackLocation::inEcm(file.name, 0, size))};
    }
  }
  return std::nullopt;
}

// A dropped Track 1, with Track 2 in any form beside it where there is one.
Result<TrackPair> withTrack2Beside(DroppedFile& file, TrackLocation track1) {
  Result<std::optional<TrackLocation>> track2 = track2Beside(file.beside(), file.path(), false);
  if (!track2.ok()) return track2.status();
  return TrackPair{std::move(track1), track2->value_or(TrackLocation{})};
}

// What a layout found nothing of gives: nothing, or the fault of a damaged
// ECM file that could have been one of its tracks.
Result<TrackPair> nothingOr(const Candidates& candidates) {
  if (std::optional<Status> fault = candidates.ecmFault()) return *fault;
  return TrackPair{};
}

// Whether a CHD's track list is exactly the disc's two tracks: a MODE1_RAW
// track of Track 1's frames, then an AUDIO track of Track 2's frames with
// its pregap stored among them, as the split layout's Track 2 holds it.
bool holdsTheDisc(const std::vector<chd::CdTrack>& tracks, DiscSizes sizes) {
  if (sizes.track1 % sector::kRawSectorBytes != 0 || sizes.track2 % sector::kRawSectorBytes != 0 ||
      tracks.size() != 2) {
    return false;
  }
  const chd::CdTrack& data = tracks[0];
  const chd::CdTrack& audio = tracks[1];
  return data.type == "MODE1_RAW" && data.frames == sizes.track1 / sector::kRawSectorBytes &&
         audio.isAudio() && audio.frames == sizes.track2 / sector::kRawSectorBytes &&
         audio.pregapStored;
}

// "MODE1_RAW 204,813 frames + AUDIO 1,220 frames"; a pregap that the CHD
// leaves out is named, since the split layout's Track 2 holds it.
std::string describeTracks(const std::vector<chd::CdTrack>& tracks) {
  std::string text;
  for (const chd::CdTrack& track : tracks) {
    if (!text.empty()) text += " + ";
    text += text::shownName(track.type) + " " + withThousands(track.frames) + " frames";
    if (!track.pregapStored && track.pregap > 0) {
      text += " (pregap of " + withThousands(track.pregap) + " frames not stored)";
    }
  }
  return text;
}

TrackPair chdTracks(const Candidates& candidates, const CandidateFile& file) {
  return {candidates.held(file, TrackLocation::inChd(file.name, 1)),
          candidates.held(file, TrackLocation::inChd(file.name, 2))};
}

// Where a dropped descriptor's image is: CloneCD's .ccd describes the .img
// of the same name, Alcohol's .mds the .mdf.
std::optional<std::string> describedImage(const std::string& path) {
  const std::string_view extension = paths::extension(path);
  const std::string stem = path.substr(0, path.size() - extension.size());
  if (paths::hasExtension(path, {".ccd"})) return stem + (extension == ".CCD" ? ".IMG" : ".img");
  if (paths::hasExtension(path, {".mds"})) return stem + (extension == ".MDS" ? ".MDF" : ".mdf");
  return std::nullopt;
}

// 1. split: one .bin per track, each the first of its size.
Result<TrackPair> findSplit(Candidates& candidates) {
  const DiscSizes sizes = candidates.sizes();
  TrackPair pair;
  for (const CandidateFile& file : candidates.files()) {
    if (!isBinName(file.name)) continue;
    if (pair.track1.path.empty() && file.size == sizes.track1) {
      pair.track1 = candidates.held(file, TrackLocation::wholeFile(file.name));
    } else if (pair.track2.path.empty() && file.size == sizes.track2) {
      pair.track2 = candidates.held(file, TrackLocation::wholeFile(file.name));
    }
  }
  return pair;
}

// 2. merged: one .bin of both tracks' size.
Result<TrackPair> findMerged(Candidates& candidates) {
  const int64_t disc = candidates.sizes().disc();
  return firstHoldingBoth(candidates, TrackLocation::fileRange, [&](size_t, const auto& file) {
    return isBinName(file.name) && file.size == disc;
  });
}
std::optional<Result<TrackPair>> droppedMerged(DroppedFile& file) {
  if (!isBinName(file.path()) || file.size() != file.sizes().disc()) return std::nullopt;
  return Result<TrackPair>(bothIn(file, TrackLocation::fileRange));
}

// 3. CHD: the first .chd whose track list is the disc's; else the first
// whose track list cannot be read at all (it needs a parent, is of another
// version, is damaged, is inside an archive), since it may well be the
// player's dump: the run then says what is wrong with it, where "could not
// locate" would not.
Result<TrackPair> findChd(Candidates& candidates) {
  std::optional<size_t> firstUnreadable;
  for (size_t i = 0; i < candidates.files().size(); ++i) {
    const CandidateFile& file = candidates.files()[i];
    if (!isChdName(file.name)) continue;
    Result<std::vector<chd::CdTrack>> tracks = candidates.chdTracks(i);
    if (tracks.ok() && holdsTheDisc(*tracks, candidates.sizes())) {
      return chdTracks(candidates, file);
    }
    if (!tracks.ok() && !firstUnreadable) firstUnreadable = i;
  }
  if (firstUnreadable) return chdTracks(candidates, candidates.files()[*firstUnreadable]);
  return TrackPair{};
}
// A dropped CHD is always read as one: the disc's, or one whose track list
// cannot be read (the run then names its fault); any other is refused here
// with what it holds, where hashing the compressed file as Track 1 would
// only show a meaningless size.
std::optional<Result<TrackPair>> droppedChd(DroppedFile& file) {
  if (!isChdName(file.path())) return std::nullopt;
  Result<std::vector<chd::CdTrack>> tracks = chd::readCdTrackList(file.path(), file.fileSystem());
  if (tracks.ok() && !holdsTheDisc(*tracks, file.sizes())) {
    const std::string retail =
        describeTracks({{1, "MODE1_RAW", file.sizes().track1 / sector::kRawSectorBytes},
                        {2, "AUDIO", file.sizes().track2 / sector::kRawSectorBytes}});
    return Result<TrackPair>(Status::error(text::shownName(file.path()) + ": " + kChdOfOtherTracks +
                                           describeTracks(*tracks) + "; the retail disc is " +
                                           retail));
  }
  return Result<TrackPair>(
      TrackPair{TrackLocation::inChd(file.path(), 1), TrackLocation::inChd(file.path(), 2)});
}

// 4. one file per track, any form: each track the first file holding it
// alone, in any of the forms (the two may differ).
Result<TrackPair> findOwnFiles(Candidates& candidates) {
  const std::optional<OwnFileTrack> track1 =
      trackInOwnFile(candidates, candidates.sizes().track1, "");
  if (!track1) return nothingOr(candidates);
  const std::optional<OwnFileTrack> track2 =
      trackInOwnFile(candidates, candidates.sizes().track2, track1->name);
  if (!track2) return nothingOr(candidates);
  return TrackPair{track1->location, track2->location};
}
// A dropped Track 1 as an .ecm or as sectors with subchannel; an .ecm that
// cannot be decoded is refused here.
std::optional<Result<TrackPair>> droppedOwnFile(DroppedFile& file) {
  const DiscSizes sizes = file.sizes();
  if (isEcmName(file.path())) {
    const Result<int64_t>& decoded = file.ecmDecodedSize();
    if (!decoded.ok()) return Result<TrackPair>(decoded.status());
    if (*decoded != sizes.track1) return std::nullopt;
    return withTrack2Beside(file, TrackLocation::inEcm(file.path(), 0, sizes.track1));
  }
  if (maySubchannelName(file.path()) && file.size() == withSubchannel(sizes.track1)) {
    return withTrack2Beside(file, TrackLocation::subchannelRange(file.path(), 0, sizes.track1));
  }
  return std::nullopt;
}

// 5. raw image under another name, of both tracks' size.
Result<TrackPair> findRawImage(Candidates& candidates) {
  const int64_t disc = candidates.sizes().disc();
  return firstHoldingBoth(candidates, TrackLocation::fileRange, [&](size_t, const auto& file) {
    return isRawImageName(file.name) && file.size == disc;
  });
}
// A dropped .ccd or .mds stands for its image, which is then taken as if
// it had been dropped; an image of no size the disc can have is judged as
// Track 1, as any other dropped file.
std::optional<Result<TrackPair>> droppedRawImage(DroppedFile& file) {
  if (const std::optional<std::string> image = describedImage(file.path())) {
    // Like every file the search takes: a regular file, not a link.
    Result<platform::FileInfo> info = file.fileSystem().lstat(*image);
    if (!info.ok() || !info->isRegular) {
      return Result<TrackPair>(Status::error(text::shownName(file.path()) + ": " +
                                             kDescribedImageMissing + text::shownName(*image)));
    }
    DroppedFile imageFile(*image, info->size, file.fileSystem());
    if (std::optional<Result<TrackPair>> pair = droppedLayout(imageFile)) return pair;
    return withTrack2Beside(imageFile, TrackLocation::wholeFile(*image));
  }
  if (!isRawImageName(file.path()) || file.size() != file.sizes().disc()) return std::nullopt;
  return Result<TrackPair>(bothIn(file, TrackLocation::fileRange));
}

// 6. whole disc with subchannel: 2448-byte sectors of both tracks.
Result<TrackPair> findSubchannelDisc(Candidates& candidates) {
  const int64_t stored = withSubchannel(candidates.sizes().disc());
  return firstHoldingBoth(candidates, TrackLocation::subchannelRange,
                          [&](size_t, const auto& file) {
                            return maySubchannelName(file.name) && file.size == stored;
                          });
}
std::optional<Result<TrackPair>> droppedSubchannelDisc(DroppedFile& file) {
  if (!maySubchannelName(file.path()) || file.size() != withSubchannel(file.sizes().disc())) {
    return std::nullopt;
  }
  return Result<TrackPair>(bothIn(file, TrackLocation::subchannelRange));
}

// 7. ECM of the whole disc.
Result<TrackPair> findEcmDisc(Candidates& candidates) {
  const int64_t disc = candidates.sizes().disc();
  const TrackPair found =
      firstHoldingBoth(candidates, TrackLocation::inEcm, [&](size_t i, const auto& file) {
        return isEcmName(file.name) && candidates.ecmDecodedSize(i) == disc;
      });
  return found.complete() ? found : nothingOr(candidates);
}
// A dropped .ecm that is neither Track 1 (taken above) nor the whole disc
// is refused with its decoded size.
std::optional<Result<TrackPair>> droppedEcmDisc(DroppedFile& file) {
  if (!isEcmName(file.path())) return std::nullopt;
  const Result<int64_t>& decoded = file.ecmDecodedSize();
  if (!decoded.ok()) return Result<TrackPair>(decoded.status());
  const int64_t disc = file.sizes().disc();
  if (*decoded == disc) return Result<TrackPair>(bothIn(file, TrackLocation::inEcm));
  // Decoding stopped past the disc's size: the rest was never walked.
  const std::string size = *decoded > disc ? kEcmMoreThan + withThousands(disc)
                                           : withThousands(*decoded);
  return Result<TrackPair>(
      Status::error(text::shownName(file.path()) + ": " + kEcmOfNoTrack + size + kEcmOfNoTrackEnd));
}

constexpr std::array<DumpLayout, 9> kDumpLayouts{{
    {"split", true, findSplit, nullptr},
    {"merged", true, findMerged, droppedMerged},
    {"CHD", true, findChd, droppedChd},
    {"one file per track, any form", true, findOwnFiles, droppedOwnFile},
    {"raw image under another name", true, findRawImage, droppedRawImage},
    {"whole disc with subchannel", true, findSubchannelDisc, droppedSubchannelDisc},
    {"ECM of the whole disc", true, findEcmDisc, droppedEcmDisc},
    {"ISO + audio rip", false, findRip, droppedRip},
    {"an archive", false, findInArchives, droppedArchive},
}};

}  // namespace

std::span<const DumpLayout> dumpLayouts() { return kDumpLayouts; }

LayoutSearch searchLayouts(Candidates& candidates) {
  LayoutSearch search;
  bool partFound = false;
  for (const DumpLayout& layout : kDumpLayouts) {
    if (candidates.inArchive() && !layout.inArchives) continue;
    Result<TrackPair> found = layout.find(candidates);
    if (!found.ok()) {
      if (!search.fault) search.fault = found.status();
      continue;
    }
    if (found->complete()) return {*found, std::nullopt};
    if (!partFound && (!found->track1.path.empty() || !found->track2.path.empty())) {
      search.pair = *found;
      partFound = true;
    }
  }
  return search;
}

std::optional<Result<TrackPair>> droppedLayout(DroppedFile& file) {
  for (const DumpLayout& layout : kDumpLayouts) {
    if (layout.dropped == nullptr) continue;
    if (std::optional<Result<TrackPair>> pair = layout.dropped(file)) return pair;
  }
  return std::nullopt;
}

std::optional<fileops::TrackLocation> track2InOwnFile(Candidates& candidates,
                                                      const std::string& exclude) {
  std::optional<OwnFileTrack> track2 =
      trackInOwnFile(candidates, candidates.sizes().track2, exclude);
  if (!track2) return std::nullopt;
  return track2->location;
}

Result<std::optional<fileops::TrackLocation>> track2Beside(Candidates& candidates,
                                                           const std::string& track1,
                                                           bool plainFirst) {
  if (plainFirst) {
    if (const std::string plain = firstBinOfSize(candidates, candidates.sizes().track2);
        !plain.empty()) {
      return std::optional(TrackLocation::wholeFile(plain));
    }
  }
  if (std::optional<TrackLocation> other = track2InOwnFile(candidates, track1)) return other;
  if (std::optional<Status> fault = candidates.ecmFault()) return *fault;
  return std::optional<TrackLocation>();
}

std::string firstBinOfSize(const Candidates& candidates, int64_t size) {
  for (const CandidateFile& file : candidates.files()) {
    if (isBinName(file.name) && file.size == size) return file.name;
  }
  return "";
}

}  // namespace patcher
