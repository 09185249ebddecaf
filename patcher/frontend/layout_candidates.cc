#include "patcher/frontend/layout_candidates.h"

#include <algorithm>

#include "patcher/fileops/archive_source.h"
#include "patcher/fileops/ecm_source.h"
#include "patcher/platform/paths.h"

namespace patcher {
namespace {

void visit(const std::string& path, const platform::FileInfo& info, platform::FileSystem& fs,
           std::vector<CandidateFile>& files) {
  if (info.isDirectory) {
    platform::DirectoryListing listing = fs.listDirectory(path);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });  // byte order
    // The listing's own information: no second question per entry.
    for (const platform::DirectoryEntry& entry : listing.entries) {
      if (entry.info) visit(paths::native::join(path, entry.name), *entry.info, fs, files);
    }
    return;
  }
  // A link is never followed (to a file or a folder, or dangling), and a
  // device, pipe or socket is never opened, whatever its name, since opening
  // one can wait forever.
  if (info.isRegular) files.push_back({path, info.size});
}

}  // namespace

Candidates::Candidates(std::vector<CandidateFile> files, DiscSizes sizes, platform::FileSystem& fs)
    : files_(std::move(files)), sizes_(sizes), fs_(fs), ecmSizes_(files_.size()) {}

Candidates Candidates::inArchive(std::string archivePath, std::vector<CandidateFile> members,
                                 DiscSizes sizes, platform::FileSystem& fs) {
  Candidates candidates(std::move(members), sizes, fs);
  candidates.archivePath_ = std::move(archivePath);
  return candidates;
}

fileops::TrackLocation Candidates::held(const CandidateFile& file,
                                        fileops::TrackLocation track) const {
  if (!archivePath_) return track;
  track.path = *archivePath_;
  return track.inArchiveMember(file.name, file.entry);
}

int64_t Candidates::ecmDecodedSize(size_t index) {
  std::optional<Result<int64_t>>& size = ecmSizes_[index];
  if (!size) {
    const std::string& name = files_[index].name;
    // Nothing larger than the whole disc is of use: no probe decodes past it.
    const int64_t limit = sizes_.disc();
    size.emplace(archivePath_ ? fileops::ecmDecodedSize(
                                    *archivePath_ + ": " + name,
                                    fileops::memberEcmInput(
                                        *archivePath_, {name, files_[index].entry}, fs_, nullptr),
                                    limit)
                              : fileops::ecmDecodedSize(name, fs_, limit));
  }
  return size->ok() ? **size : -1;
}

std::optional<Status> Candidates::ecmFault() const {
  for (const std::optional<Result<int64_t>>& size : ecmSizes_) {
    if (size && !size->ok()) return size->status();
  }
  return std::nullopt;
}

Result<std::vector<chd::CdTrack>> Candidates::chdTracks(size_t index) const {
  if (archivePath_) return Status::error(fileops::kChdInArchive);
  return chd::readCdTrackList(files_[index].name, fs_);
}

DroppedFile::DroppedFile(std::string path, int64_t size, platform::FileSystem& fs)
    : path_(std::move(path)), size_(size), fs_(fs) {}

DiscSizes DroppedFile::sizes() const { return {kTrack1Size, kTrack2Size}; }

Candidates& DroppedFile::beside() {
  if (!beside_) beside_.emplace(walkFolder(paths::native::dir(path_), fs_), sizes(), fs_);
  return *beside_;
}

const Result<int64_t>& DroppedFile::ecmDecodedSize() {
  if (!ecmSize_) ecmSize_.emplace(fileops::ecmDecodedSize(path_, fs_, sizes().disc()));
  return *ecmSize_;
}

std::vector<CandidateFile> walkFolder(const std::string& folder, platform::FileSystem& fs) {
  std::vector<CandidateFile> files;
  // The root is visited under its own name, as passed; a root that is a
  // link is not followed.
  Result<platform::FileInfo> root = fs.lstat(folder);
  if (root.ok()) visit(folder, *root, fs, files);
  return files;
}

}  // namespace patcher
