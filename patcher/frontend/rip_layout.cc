#include "patcher/frontend/rip_layout.h"

#include <algorithm>
#include <string_view>

#include "patcher/fileops/audio_source.h"
#include "patcher/patch/cue_tracks.h"
#include "patcher/frontend/dump_layouts.h"
#include "patcher/platform/file.h"
#include "patcher/platform/paths.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/text/shown_name.h"

namespace patcher {
namespace {

using fileops::TrackLocation;

// The pregap before the audio track: two seconds of 75 frames.
constexpr int64_t kPregapBytes = 150 * sector::kRawSectorBytes;
// Larger files named .cue are no cue sheets of a two-track disc.
constexpr int64_t kMaxCueSize = 64 * 1024;

bool isCue(std::string_view path) { return paths::hasExtension(path, {".cue"}); }
bool isIso(std::string_view path) { return paths::hasExtension(path, {".iso"}); }
// Audio that has lost bits for good: no rip of it is the disc's track.
bool isLossy(std::string_view path) {
  return paths::hasExtension(path,
                             {".mp3", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".wma", ".mpc"});
}

// The data track's size as 2048-byte sectors; -1 when Track 1 is no whole
// number of sectors.
int64_t userDataSize(int64_t track1Size) {
  return track1Size % sector::kRawSectorBytes == 0
             ? track1Size / sector::kRawSectorBytes * sector::kUserDataBytes
             : -1;
}

// Track 2 in an audio file, when its samples fit: all of the track, or all
// but the pregap (`addedPregap` bytes that the cue sheet says no file holds,
// or the 150 frames of a rip that left them out). No value when they do not
// fit or the file is no .wav or .flac; the reader's fault when it is not CD
// audio.
std::optional<Result<TrackLocation>> audioTrack(const std::string& path, int64_t addedPregap,
                                                DiscSizes sizes, platform::FileSystem& fs) {
  const bool wav = paths::hasExtension(path, {".wav"});
  if (!wav && !paths::hasExtension(path, {".flac"})) return std::nullopt;
  const Result<int64_t> samples = wav ? fileops::wavSampleBytes(path, fs)
                                      : fileops::flacSampleBytes(path, fs);
  if (!samples.ok()) return Result<TrackLocation>(samples.status());
  const int64_t missing = sizes.track2 - *samples;
  if (missing != 0 && missing != kPregapBytes && (addedPregap == 0 || missing != addedPregap)) {
    return std::nullopt;
  }
  return Result<TrackLocation>(wav ? TrackLocation::wavAudio(path, missing, sizes.track2)
                                   : TrackLocation::flacAudio(path, missing, sizes.track2));
}

// Track 2 beside a data track: a track file in a form the other layouts
// know, else the first .wav or .flac that fits. When none is there, the
// first audio file that could not be read says why, else lossy audio is
// named; with neither, no value.
Result<std::optional<TrackLocation>> audioBeside(Candidates& candidates, const std::string& data) {
  if (std::optional<TrackLocation> track2 = track2InOwnFile(candidates, data)) return track2;
  std::optional<Status> firstFault;
  std::string firstLossy;
  for (const CandidateFile& file : candidates.files()) {
    std::optional<Result<TrackLocation>> audio =
        audioTrack(file.name, 0, candidates.sizes(), candidates.fileSystem());
    if (audio && audio->ok()) return std::optional<TrackLocation>(**audio);
    if (audio && !firstFault) firstFault = audio->status();
    if (isLossy(file.name) && firstLossy.empty()) firstLossy = file.name;
  }
  if (firstFault) return *firstFault;
  if (!firstLossy.empty()) return Status::error(text::shownName(firstLossy) + ": " + kLossyAudio);
  return std::optional<TrackLocation>();
}

// The data track at `data` with Track 2 where it was found; an empty pair
// when there is no Track 2.
Result<TrackPair> withData(const std::string& data, DiscSizes sizes,
                           const Result<std::optional<TrackLocation>>& track2) {
  if (!track2.ok()) return track2.status();
  if (!*track2) return TrackPair{};
  return TrackPair{TrackLocation::userDataSectors(data, sizes.track1), **track2};
}

// The tracks of the cue sheet at `path` when it is a rip's (a MODE1/2048
// track, then an audio track, in files of their own); none otherwise.
std::optional<std::vector<patch::CueTrack>> ripCue(const std::string& path,
                                                   platform::FileSystem& fs) {
  Result<platform::File> file = fs.openRead(path);
  if (!file.ok()) return std::nullopt;
  Result<platform::FileInfo> info = file->info();
  if (!info.ok() || info->size > kMaxCueSize) return std::nullopt;
  std::string text(static_cast<size_t>(info->size), '\0');
  if (!file->readAt(std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()), 0).ok()) {
    return std::nullopt;
  }
  Result<std::vector<patch::CueTrack>> tracks = patch::readCueTracks(text);
  if (!tracks.ok() || tracks->size() != 2) return std::nullopt;
  const patch::CueTrack& data = (*tracks)[0];
  const patch::CueTrack& audio = (*tracks)[1];
  if (data.mode != "MODE1/2048" || audio.mode != "AUDIO" || data.file.empty() ||
      audio.file.empty() || data.file == audio.file) {
    return std::nullopt;
  }
  return std::move(tracks).value();
}

// The file that the cue sheet at `cue` names as `written`, as the search
// takes every file: a regular file, not a link. A relative name lies in the
// cue's folder; an absolute one is taken as written, and where nothing is
// there, by its last element in the cue's folder (the rip was moved). Errors,
// after "CUE: ", name the file as the cue wrote it.
Result<std::string> namedFile(const std::string& cue, const std::string& written,
                              platform::FileSystem& fs) {
  const std::string folder = paths::native::dir(cue);
  std::vector<std::string> places;
  if (paths::native::isAbsolute(written)) {
    places.push_back(written);
    const size_t cut = written.find_last_of(paths::kSeparator == '/' ? "/" : "/\\");
    if (cut != std::string::npos && cut + 1 < written.size()) {
      places.push_back(paths::native::join(folder, written.substr(cut + 1)));
    }
  } else {
    places.push_back(paths::native::join(folder, written));
  }
  for (const std::string& place : places) {
    Result<platform::FileInfo> info = fs.lstat(place);
    if (!info.ok()) continue;
    if (info->isRegular) return place;
    const char* what = info->isLink        ? kCueNamesLink
                       : info->isDirectory ? kCueNamesFolder
                                           : kCueNamesDevice;
    return Status::error(text::shownName(cue) + ": " + what + text::shownName(written));
  }
  return Status::error(text::shownName(cue) + ": " + kCueNamesMissingFile +
                       text::shownName(written));
}

// The rip that the cue sheet at `path` names. Both files must be there;
// a data file of another size, or audio that does not fit, is not this
// disc's rip (an empty pair), and lossy audio is refused.
Result<TrackPair> ripOfCue(const std::string& path, const std::vector<patch::CueTrack>& tracks,
                           DiscSizes sizes, platform::FileSystem& fs) {
  Result<std::string> dataFile = namedFile(path, tracks[0].file, fs);
  if (!dataFile.ok()) return dataFile.status();
  Result<std::string> audioFile = namedFile(path, tracks[1].file, fs);
  if (!audioFile.ok()) return audioFile.status();
  const std::string& data = *dataFile;
  const std::string& audio = *audioFile;
  Result<platform::FileInfo> dataInfo = fs.lstat(data);
  if (!dataInfo.ok() || dataInfo->size != userDataSize(sizes.track1)) return TrackPair{};
  // The file's name and content tell what it is; the cue's type word
  // ("MP3", "WAVE") is often wrong.
  if (isLossy(audio)) return Status::error(text::shownName(audio) + ": " + kLossyAudio);
  std::optional<Result<TrackLocation>> track2 =
      audioTrack(audio, tracks[1].addedPregapFrames * sector::kRawSectorBytes, sizes, fs);
  if (!track2) {
    // A raw audio track in a file of its own.
    Result<platform::FileInfo> info = fs.lstat(audio);
    if (!info.ok() || info->size != sizes.track2) return TrackPair{};
    track2 = Result<TrackLocation>(TrackLocation::wholeFile(audio));
  }
  if (!track2->ok()) return track2->status();
  return withData(data, sizes, std::optional<TrackLocation>(**track2));
}

}  // namespace

Result<TrackPair> findRip(Candidates& candidates) {
  const DiscSizes sizes = candidates.sizes();
  if (userDataSize(sizes.track1) < 0) return TrackPair{};
  for (const CandidateFile& file : candidates.files()) {
    if (!isCue(file.name)) continue;
    if (std::optional<std::vector<patch::CueTrack>> tracks =
            ripCue(file.name, candidates.fileSystem())) {
      return ripOfCue(file.name, *tracks, sizes, candidates.fileSystem());
    }
  }
  for (const CandidateFile& file : candidates.files()) {
    if (isIso(file.name) && file.size == userDataSize(sizes.track1)) {
      return withData(file.name, sizes, audioBeside(candidates, file.name));
    }
  }
  return TrackPair{};
}

std::optional<Result<TrackPair>> droppedRip(DroppedFile& file) {
  const DiscSizes sizes = file.sizes();
  if (isCue(file.path())) {
    if (std::optional<std::vector<patch::CueTrack>> tracks =
            ripCue(file.path(), file.fileSystem())) {
      return ripOfCue(file.path(), *tracks, sizes, file.fileSystem());
    }
    return std::nullopt;
  }
  if (isIso(file.path()) && file.size() == userDataSize(sizes.track1)) {
    Result<TrackPair> pair = withData(file.path(), sizes, audioBeside(file.beside(), file.path()));
    if (pair.ok() && pair->track1.path.empty()) {
      // No Track 2 beside it: the run says so, as for any other Track 1.
      pair = TrackPair{TrackLocation::userDataSectors(file.path(), sizes.track1), {}};
    }
    return pair;
  }
  return std::nullopt;
}

}  // namespace patcher
