/*
 * Matches the member list of an archive against the known disc layouts and turns a match into a
 * TrackPair that points into the archive. Both entry points list the members, pass them to
 * searchMembers and wrap a hit with inArchive, which moves the member names out of the path fields
 * and puts the archive's path there. They differ on failure: the folder search carries on past an
 * archive it cannot list, while the dropped-file path returns an error at once.
 */
#include "patcher/frontend/archive_layouts.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "patcher/archive/archive_reader.h"
#include "patcher/fileops/archive_source.h"
#include "patcher/platform/paths.h"

namespace patcher {
namespace {

// Folds only the ASCII capitals of `name`, so `wanted` must be given in lower case, with its dot.
bool hasExtension(std::string_view name, std::string_view wanted) {
  const std::string_view extension = paths::extension(name);
  // Comparing the sizes first keeps std::equal from reading past the end of `wanted`.
  return extension.size() == wanted.size() &&
         std::equal(extension.begin(), extension.end(), wanted.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// The layout inside one archive's members, the folder search's order; the
// pair names members.
TrackPair searchMembers(const std::string& archivePath, const std::vector<archive::Member>& members,
                        int64_t track1Size, int64_t track2Size) {
  std::vector<WalkedFile> files;
  for (const archive::Member& member : members) {
    // Members with a negative size are left out, so no later step can match them, not even by
    // extension.
    if (member.size >= 0) files.push_back({member.name, member.size});
  }
  // Gives the first match in listing order, or an empty string when there is none.
  auto firstBin = [&](int64_t size) -> std::string {
    for (const WalkedFile& file : files) {
      if (hasExtension(file.path, ".bin") && file.size == size) return file.path;
    }
    return "";
  };
  const std::string track1 = firstBin(track1Size);
  const std::string track2 = firstBin(track2Size);
  if (!track1.empty() && !track2.empty()) return TrackPair{track1, track2, TrackLayout::kSplit};
  // With the disc's sizes this looks for 481,720,176 + 2,869,440 = 484,589,616 bytes.
  if (const std::string merged = firstBin(track1Size + track2Size); !merged.empty()) {
    return TrackPair{merged, merged, TrackLayout::kMerged};
  }
  for (const WalkedFile& file : files) {
    if (hasExtension(file.path, ".chd")) return TrackPair{file.path, file.path, TrackLayout::kChd};
  }
  return findOtherLayouts(files, track1Size, track2Size, [&](const std::string& member) {
    Result<int64_t> size = fileops::archivedEcmDecodedSize(archivePath, member);
    // A member that cannot be decoded becomes -1, which equals no track size, so the search moves
    // on to the next.
    return size.ok() ? *size : int64_t{-1};
  });
}

TrackPair inArchive(const std::string& archivePath, TrackPair inside) {
  inside.InArchive = true;
  // The member names must be moved out before the path fields are overwritten below.
  inside.Track1Member = std::move(inside.Track1Path);
  inside.Track2Member = std::move(inside.Track2Path);
  inside.Track1Path = archivePath;
  inside.Track2Path = archivePath;
  return inside;
}

// An archive that cannot be listed: opening its (unnamed) member reports why.
TrackPair unreadableArchive(const std::string& archivePath) {
  return inArchive(archivePath, TrackPair{"", "", TrackLayout::kSplit});
}

// An empty path in either field means no layout, so test this before inArchive fills both paths
// with the archive's.
bool found(const TrackPair& pair) { return !pair.Track1Path.empty() && !pair.Track2Path.empty(); }

}  // namespace

TrackPair findInArchives(const std::vector<WalkedFile>& files, int64_t track1Size,
                         int64_t track2Size) {
  std::optional<TrackPair> firstUnreadable;
  for (const WalkedFile& file : files) {
    if (!archive::isArchiveName(file.path)) continue;
    Result<std::vector<archive::Member>> members =
        archive::listMembers(file.path, archive::fileInput(file.path));
    if (!members.ok()) {
      // Kept only as a fallback: a later archive that holds a layout still wins over it.
      if (!firstUnreadable) firstUnreadable = unreadableArchive(file.path);
      continue;
    }
    const TrackPair inside = searchMembers(file.path, *members, track1Size, track2Size);
    if (found(inside)) return inArchive(file.path, inside);
  }
  return firstUnreadable.value_or(TrackPair{});
}

Result<TrackPair> droppedArchive(const std::string& path) {
  Result<std::vector<archive::Member>> members =
      archive::listMembers(path, archive::fileInput(path));
  // With a single archive there is nothing else to try, so the listing's own fault is the answer.
  if (!members.ok()) return members.status();
  const TrackPair inside = searchMembers(path, *members, kTrack1Size, kTrack2Size);
  if (!found(inside)) {
    // Locked members may list no sizes worth matching; the lock is then the news.
    if (std::any_of(members->begin(), members->end(),
                    [](const archive::Member& member) { return member.encrypted; })) {
      return Status::error(path + ": " + archive::kPasswordProtected);
    }
    return Status::error(path + ": " + kNoDumpInArchive);
  }
  return inArchive(path, inside);
}

}  // namespace patcher
