#include "patcher/frontend/rip_layout.h"

#include <algorithm>
#include <string_view>

#include "patcher/fileops/audio_source.h"
#include "patcher/patch/cue_tracks.h"
#include "patcher/platform/file.h"
#include "patcher/platform/paths.h"

namespace patcher {
namespace {

constexpr int64_t kFrameSize = 2352;
constexpr int64_t kUserDataSize = 2048;
// The pregap before the audio track: two seconds of 75 frames.
constexpr int64_t kPregapBytes = 150 * kFrameSize;
// Larger files named .cue are no cue sheets of a two-track disc.
constexpr int64_t kMaxCueSize = 64 * 1024;

std::string lowerExtension(std::string_view path) {
  std::string extension(paths::extension(path));
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return extension;
}

bool isOneOf(std::string_view path, std::initializer_list<std::string_view> extensions) {
  const std::string extension = lowerExtension(path);
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

bool isCue(std::string_view path) { return isOneOf(path, {".cue"}); }
bool isIso(std::string_view path) { return isOneOf(path, {".iso"}); }
// Audio that has lost bits for good: no rip of it is the disc's track.
bool isLossy(std::string_view path) {
  return isOneOf(path, {".mp3", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".wma", ".mpc"});
}

// The data track's size as 2048-byte sectors; -1 when Track 1 is no whole
// number of sectors.
int64_t userDataSize(int64_t track1Size) {
  return track1Size % kFrameSize == 0 ? track1Size / kFrameSize * kUserDataSize : -1;
}

struct Sizes {
  int64_t track1;
  int64_t track2;
};

// Track 2 in an audio file, when its samples fit: all of the track, or all
// but the pregap (`addedPregap` bytes that the cue sheet says no file holds,
// or the 150 frames of a rip that left them out). No value when they do not
// fit; the reader's fault when the file is not CD audio.
std::optional<Result<TrackPair>> audioTrack(const std::string& path, int64_t addedPregap,
                                            Sizes sizes) {
  const bool wav = isOneOf(path, {".wav"});
  if (!wav && !isOneOf(path, {".flac"})) return std::nullopt;
  const TrackForm form = wav ? TrackForm::kWav : TrackForm::kFlac;
  const Result<int64_t> samples =
      wav ? fileops::wavSampleBytes(path) : fileops::flacSampleBytes(path);
  if (!samples.ok()) return Result<TrackPair>(samples.status());
  const int64_t missing = sizes.track2 - *samples;
  if (missing != 0 && missing != kPregapBytes && (addedPregap == 0 || missing != addedPregap)) {
    return std::nullopt;
  }
  TrackPair pair;
  pair.Track2Path = path;
  pair.Track2Form = form;
  pair.Track2Silence = missing;
  return Result<TrackPair>(pair);
}

// Track 2 beside a data track: a track file in a form the other layouts
// know, else the first .wav or .flac that fits. When none is there, the
// first audio file that could not be read says why, else lossy audio is
// named; with neither, an empty pair.
Result<TrackPair> audioBeside(const std::vector<WalkedFile>& files, const std::string& data,
                              Sizes sizes) {
  TrackPair track2 = findTrack2(files, data, sizes.track1, sizes.track2);
  if (!track2.Track2Path.empty()) return track2;
  std::optional<Status> firstFault;
  std::string firstLossy;
  for (const WalkedFile& file : files) {
    std::optional<Result<TrackPair>> audio = audioTrack(file.path, 0, sizes);
    if (audio && audio->ok()) return *audio;
    if (audio && !firstFault) firstFault = audio->status();
    if (isLossy(file.path) && firstLossy.empty()) firstLossy = file.path;
  }
  if (firstFault) return *firstFault;
  if (!firstLossy.empty()) return Status::error(firstLossy + ": " + kLossyAudio);
  return TrackPair{};
}

Result<TrackPair> withData(const std::string& data, Result<TrackPair> track2) {
  if (!track2.ok() || track2->Track2Path.empty()) return track2;
  track2->Track1Path = data;
  track2->Track1Form = TrackForm::kUserData;
  return track2;
}

// The tracks of the cue sheet at `path` when it is a rip's (a MODE1/2048
// track, then an audio track, in files of their own); none otherwise.
std::optional<std::vector<patch::CueTrack>> ripCue(const std::string& path) {
  Result<platform::File> file = platform::File::openRead(path);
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

// The rip that the cue sheet at `path` names. Both files must be there;
// a data file of another size, or audio that does not fit, is not this
// disc's rip (an empty pair), and lossy audio is refused.
Result<TrackPair> ripOfCue(const std::string& path, const std::vector<patch::CueTrack>& tracks,
                           Sizes sizes) {
  const std::string folder = paths::native::dir(path);
  const std::string data = paths::native::join(folder, tracks[0].file);
  const std::string audio = paths::native::join(folder, tracks[1].file);
  for (const std::string& named : {data, audio}) {
    // Like every file the search takes: a regular file, not a link.
    Result<platform::FileInfo> info = platform::lstatPath(named);
    if (!info.ok() || !info->isRegular) {
      return Status::error(path + ": " + kCueNamesMissingFile + named);
    }
  }
  Result<platform::FileInfo> dataInfo = platform::lstatPath(data);
  if (!dataInfo.ok() || dataInfo->size != userDataSize(sizes.track1)) return TrackPair{};
  if (isLossy(audio) || tracks[1].fileType == "MP3") {
    return Status::error(audio + ": " + kLossyAudio);
  }
  std::optional<Result<TrackPair>> track2 =
      audioTrack(audio, tracks[1].addedPregapFrames * kFrameSize, sizes);
  if (!track2) {
    // A raw audio track in a file of its own.
    Result<platform::FileInfo> info = platform::lstatPath(audio);
    if (!info.ok() || info->size != sizes.track2) return TrackPair{};
    TrackPair pair;
    pair.Track2Path = audio;
    track2 = Result<TrackPair>(pair);
  }
  return withData(data, *track2);
}

}  // namespace

Result<TrackPair> findRip(const std::vector<WalkedFile>& files, int64_t track1Size,
                          int64_t track2Size) {
  const Sizes sizes{track1Size, track2Size};
  if (userDataSize(track1Size) < 0) return TrackPair{};
  for (const WalkedFile& file : files) {
    if (!isCue(file.path)) continue;
    if (std::optional<std::vector<patch::CueTrack>> tracks = ripCue(file.path)) {
      return ripOfCue(file.path, *tracks, sizes);
    }
  }
  for (const WalkedFile& file : files) {
    if (isIso(file.path) && file.size == userDataSize(track1Size)) {
      return withData(file.path, audioBeside(files, file.path, sizes));
    }
  }
  return TrackPair{};
}

std::optional<Result<TrackPair>> droppedRip(
    const std::string& path, int64_t size,
    const std::function<std::vector<WalkedFile>()>& filesBeside) {
  const Sizes sizes{kTrack1Size, kTrack2Size};
  if (isCue(path)) {
    if (std::optional<std::vector<patch::CueTrack>> tracks = ripCue(path)) {
      return ripOfCue(path, *tracks, sizes);
    }
    return std::nullopt;
  }
  if (isIso(path) && size == userDataSize(kTrack1Size)) {
    Result<TrackPair> pair = withData(path, audioBeside(filesBeside(), path, sizes));
    if (pair.ok() && pair->Track1Path.empty()) {
      // No Track 2 beside it: the run says so, as for any other Track 1.
      pair->Track1Path = path;
      pair->Track1Form = TrackForm::kUserData;
    }
    return pair;
  }
  return std::nullopt;
}

}  // namespace patcher
