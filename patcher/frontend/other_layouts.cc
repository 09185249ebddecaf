#include "patcher/frontend/other_layouts.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "patcher/fileops/ecm_source.h"
#include "patcher/fileops/subchannel_source.h"
#include "patcher/platform/file.h"
#include "patcher/platform/paths.h"

namespace patcher {
namespace {

constexpr int64_t kFrameSize = 2352;

// "PATH: the image it describes is missing: IMAGE" (a dropped .ccd or .mds).
constexpr const char* kDescribedImageMissing = "the image it describes is missing: ";
// "PATH: this ECM file holds N bytes, ..." (a dropped .ecm of another size).
constexpr const char* kEcmOfNoTrack = "this ECM file holds ";
constexpr const char* kEcmOfNoTrackEnd =
    " bytes, neither Track 1 (481,720,176 bytes) nor the whole disc (484,589,616 bytes)";

bool hasExtensionIn(std::string_view path, std::initializer_list<std::string_view> wanted) {
  std::string extension(paths::extension(path));
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::find(wanted.begin(), wanted.end(), extension) != wanted.end();
}

// The names a raw whole-disc image goes by besides .bin: CloneCD's .img,
// Alcohol's .mdf, .iso and .raw.
bool isRawImageName(std::string_view path) {
  return hasExtensionIn(path, {".img", ".mdf", ".iso", ".raw"});
}
// The names under which sectors with subchannel are kept.
bool maySubchannelName(std::string_view path) {
  return hasExtensionIn(path, {".bin", ".img", ".mdf", ".raw"});
}
bool isEcmName(std::string_view path) { return hasExtensionIn(path, {".ecm"}); }
bool isBinName(std::string_view path) { return hasExtensionIn(path, {".bin"}); }

// The size of `bytes` of whole sectors stored with their subchannel; -1
// when `bytes` is no whole number of sectors.
int64_t withSubchannel(int64_t bytes) {
  return bytes % kFrameSize == 0 ? bytes / kFrameSize * fileops::kSectorWithSubchannelSize : -1;
}

// The decoded size of an ECM file on the disk, -1 when it cannot be read.
int64_t fileEcmSize(const std::string& path) {
  Result<int64_t> size = fileops::ecmDecodedSize(path);
  return size.ok() ? *size : -1;
}

// What a file found by the walk holds, by name and size; ECM files are
// opened once, for their decoded size.
class Candidates {
 public:
  Candidates(const std::vector<WalkedFile>& files, int64_t track1Size, int64_t track2Size,
             EcmSizeOf ecmSizeOf = fileEcmSize)
      : files_(files),
        track1Size_(track1Size),
        track2Size_(track2Size),
        ecmSizeOf_(std::move(ecmSizeOf)) {}

  // The first file holding one track of `size` alone, other than `exclude`.
  std::optional<std::pair<std::string, TrackForm>> track(int64_t size, const std::string& exclude) {
    for (size_t i = 0; i < files_.size(); ++i) {
      const WalkedFile& file = files_[i];
      if (file.path == exclude) continue;
      if (isBinName(file.path) && file.size == size) return {{file.path, TrackForm::kPlain}};
      if (maySubchannelName(file.path) && file.size == withSubchannel(size)) {
        return {{file.path, TrackForm::kSubchannel}};
      }
      if (isEcmName(file.path) && ecmSize(i) == size) return {{file.path, TrackForm::kEcm}};
    }
    return std::nullopt;
  }

  TrackPair wholeDisc() {
    const int64_t discSize = track1Size_ + track2Size_;
    for (const WalkedFile& file : files_) {
      if (isRawImageName(file.path) && file.size == discSize) {
        return TrackPair{file.path, file.path, TrackLayout::kMerged};
      }
    }
    for (const WalkedFile& file : files_) {
      if (maySubchannelName(file.path) && file.size == withSubchannel(discSize)) {
        return TrackPair{file.path, file.path, TrackLayout::kSubchannel};
      }
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      if (isEcmName(files_[i].path) && ecmSize(i) == discSize) {
        return TrackPair{files_[i].path, files_[i].path, TrackLayout::kEcm};
      }
    }
    return {};
  }

 private:
  // -1 for an ECM file that cannot be read.
  int64_t ecmSize(size_t index) {
    if (ecmSizes_.empty()) ecmSizes_.resize(files_.size());
    if (!ecmSizes_[index]) ecmSizes_[index] = ecmSizeOf_(files_[index].path);
    return *ecmSizes_[index];
  }

  const std::vector<WalkedFile>& files_;
  int64_t track1Size_;
  int64_t track2Size_;
  EcmSizeOf ecmSizeOf_;  // an .ecm's decoded size, -1 when it cannot be read
  std::vector<std::optional<int64_t>> ecmSizes_;  // by file, once asked for
};

// Where a dropped descriptor's image is: CloneCD's .ccd describes the .img
// of the same name, Alcohol's .mds the .mdf.
std::optional<std::string> describedImage(const std::string& path) {
  const std::string_view extension = paths::extension(path);
  const std::string stem = path.substr(0, path.size() - extension.size());
  if (hasExtensionIn(path, {".ccd"})) return stem + (extension == ".CCD" ? ".IMG" : ".img");
  if (hasExtensionIn(path, {".mds"})) return stem + (extension == ".MDS" ? ".MDF" : ".mdf");
  return std::nullopt;
}

}  // namespace

TrackPair findOtherLayouts(const std::vector<WalkedFile>& files, int64_t track1Size,
                           int64_t track2Size) {
  return findOtherLayouts(files, track1Size, track2Size, fileEcmSize);
}

TrackPair findOtherLayouts(const std::vector<WalkedFile>& files, int64_t track1Size,
                           int64_t track2Size, const EcmSizeOf& ecmSizeOf) {
  Candidates candidates(files, track1Size, track2Size, ecmSizeOf);
  const auto track1 = candidates.track(track1Size, "");
  if (track1) {
    const auto track2 = candidates.track(track2Size, track1->first);
    if (track2) {
      return TrackPair{track1->first, track2->first, TrackLayout::kSplit, track1->second,
                       track2->second};
    }
  }
  return candidates.wholeDisc();
}

TrackPair findTrack2(const std::vector<WalkedFile>& files, const std::string& exclude,
                     int64_t track1Size, int64_t track2Size) {
  Candidates candidates(files, track1Size, track2Size);
  const auto track2 = candidates.track(track2Size, exclude);
  if (!track2) return {};
  TrackPair pair;
  pair.Track2Path = track2->first;
  pair.Track2Form = track2->second;
  return pair;
}

std::optional<Result<TrackPair>> droppedOtherLayout(
    const std::string& path, int64_t size,
    const std::function<std::vector<WalkedFile>()>& filesBeside) {
  const int64_t discSize = kTrack1Size + kTrack2Size;
  // Track 1 in a form of its own; Track 2 in any form beside it.
  auto withTrack2Beside = [&](TrackForm form) {
    TrackPair pair = findTrack2(filesBeside(), path, kTrack1Size, kTrack2Size);
    pair.Track1Path = path;
    pair.Track1Form = form;
    return Result<TrackPair>(pair);
  };

  if (const std::optional<std::string> image = describedImage(path)) {
    // Like every file the search takes: a regular file, not a link.
    Result<platform::FileInfo> info = platform::lstatPath(*image);
    if (!info.ok() || !info->isRegular) {
      return Result<TrackPair>(Status::error(path + ": " + kDescribedImageMissing + *image));
    }
    std::optional<Result<TrackPair>> pair = droppedOtherLayout(*image, info->size, filesBeside);
    if (pair) return pair;
    // An image of no size the disc can have: judged as Track 1, as any other
    // dropped file.
    TrackPair asTrack1 = findTrack2(filesBeside(), *image, kTrack1Size, kTrack2Size);
    asTrack1.Track1Path = *image;
    return Result<TrackPair>(asTrack1);
  }
  if (isEcmName(path)) {
    Result<int64_t> decoded = fileops::ecmDecodedSize(path);
    if (!decoded.ok()) return Result<TrackPair>(decoded.status());
    if (*decoded == discSize) return Result<TrackPair>(TrackPair{path, path, TrackLayout::kEcm});
    if (*decoded == kTrack1Size) return withTrack2Beside(TrackForm::kEcm);
    return Result<TrackPair>(
        Status::error(path + ": " + kEcmOfNoTrack + withThousands(*decoded) + kEcmOfNoTrackEnd));
  }
  if (isRawImageName(path) && size == discSize) {
    return Result<TrackPair>(TrackPair{path, path, TrackLayout::kMerged});
  }
  if (maySubchannelName(path)) {
    if (size == withSubchannel(discSize)) {
      return Result<TrackPair>(TrackPair{path, path, TrackLayout::kSubchannel});
    }
    if (size == withSubchannel(kTrack1Size)) return withTrack2Beside(TrackForm::kSubchannel);
  }
  return std::nullopt;
}

}  // namespace patcher
