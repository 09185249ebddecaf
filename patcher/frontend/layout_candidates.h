// What the dump layouts are recognised among: the files of a folder tree or
// the members of an archive (by name and size, asking about a file's
// content only where a layout needs it), and a file that the player dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "patcher/chd/chd_file.h"
#include "patcher/fileops/track_source.h"
#include "patcher/patch/disc_sizes.h"
#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace patcher {

// The two tracks' byte counts as the disc has them.
struct DiscSizes {
  int64_t track1;
  int64_t track2;
  int64_t disc() const { return track1 + track2; }
};

// The two tracks of a dump: where each one's bytes are and how they are
// held. A track that was not found has an empty path.
struct TrackPair {
  fileops::TrackLocation track1;
  fileops::TrackLocation track2;

  // Whether both tracks were found.
  bool complete() const { return !track1.path.empty() && !track2.path.empty(); }
  bool operator==(const TrackPair&) const = default;
};

// A regular file met by the walk, in walk order, or a member of an archive,
// in the archive's order: its name (a path, for the walk) and its size.
struct CandidateFile {
  std::string name;
  int64_t size = 0;
  int entry = 0;  // a member's place among the archive's regular files
};

// The files one search looks among. What a layout needs to know about a
// file beyond its name and size (an ECM file's decoded size, a CHD's track
// list) is asked here, and worked out once per file.
class Candidates {
 public:
  // Regular files of a folder tree, each read through `fs` when asked about.
  Candidates(std::vector<CandidateFile> files, DiscSizes sizes, platform::FileSystem& fs);
  // The members of the archive at `archivePath`, as its listing gives them.
  static Candidates inArchive(std::string archivePath, std::vector<CandidateFile> members,
                              DiscSizes sizes, platform::FileSystem& fs);

  const std::vector<CandidateFile>& files() const { return files_; }
  DiscSizes sizes() const { return sizes_; }
  platform::FileSystem& fileSystem() const { return fs_; }
  bool inArchive() const { return archivePath_.has_value(); }

  // `track`, whose path is the name of the candidate `file`, where its bytes
  // really are: for a member, inside the archive.
  fileops::TrackLocation held(const CandidateFile& file, fileops::TrackLocation track) const;
  // The decoded size of the candidate at `index` as an ECM file, or more
  // than the whole disc when it is larger; -1 when it cannot be decoded.
  int64_t ecmDecodedSize(size_t index);
  // The fault of the first candidate (in their order) that was asked about
  // as an ECM file and could not be decoded: where no layout is found, the
  // reason a damaged track is not taken.
  std::optional<Status> ecmFault() const;
  // The CD track list of the candidate at `index` as a CHD. A member of an
  // archive cannot be read as a CHD: the error says so when it is opened.
  Result<std::vector<chd::CdTrack>> chdTracks(size_t index) const;

 private:
  std::vector<CandidateFile> files_;
  DiscSizes sizes_;
  platform::FileSystem& fs_;
  std::optional<std::string> archivePath_;                // set for the members of an archive
  std::vector<std::optional<Result<int64_t>>> ecmSizes_;  // by file, once asked for
};

// A file the player dropped (or typed at the prompt): a regular file.
class DroppedFile {
 public:
  DroppedFile(std::string path, int64_t size, platform::FileSystem& fs);

  const std::string& path() const { return path_; }
  int64_t size() const { return size_; }
  // The retail disc's: a dropped file is judged by them.
  DiscSizes sizes() const;
  platform::FileSystem& fileSystem() const { return fs_; }
  // The regular files of the dropped file's folder tree, walked when first
  // asked for.
  Candidates& beside();
  // The file's decoded size as an ECM file, decoded once; more than the
  // whole disc when it is larger.
  const Result<int64_t>& ecmDecodedSize();

 private:
  std::string path_;
  int64_t size_;
  platform::FileSystem& fs_;
  std::optional<Candidates> beside_;
  std::optional<Result<int64_t>> ecmSize_;
};

// The regular files of the tree at `folder`, in walk order (pre-order,
// names in byte order). Links are passed over and never followed, like
// devices, pipes and sockets; a folder that cannot be listed, or only in
// part, is walked with what was listed.
std::vector<CandidateFile> walkFolder(const std::string& folder, platform::FileSystem& fs);

}  // namespace patcher
