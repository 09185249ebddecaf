/*
 * Turns an archive's member list into candidates and runs the ordinary layout search over them, so
 * loose files and members are matched by the same rules. Both entry points share that step but
 * treat failure differently: the walk over candidates remembers the first archive it cannot list
 * and goes on, while a dropped archive answers with its own error. searchLayouts skips the archive
 * row when it is already inside an archive, so nested archives are not searched.
 */
#include "patcher/frontend/archive_layouts.h"

#include <algorithm>

#include "patcher/archive/archive_reader.h"
#include "patcher/frontend/dump_layouts.h"
#include "patcher/text/shown_name.h"

namespace patcher {
namespace {

// The layout inside one archive whose members are listed.
TrackPair searchMembers(const std::string& archivePath, const std::vector<archive::Member>& members,
                        DiscSizes sizes, platform::FileSystem& fs) {
  std::vector<CandidateFile> files;
  for (const archive::Member& member : members) {
    // A size of -1 must not get in: withSubchannel returns -1 for a length that is no whole number
    // of sectors, and the two would compare equal.
    if (member.size >= 0) files.push_back({member.name, member.size, member.entry});
  }
  Candidates inside = Candidates::inArchive(archivePath, std::move(files), sizes, fs);
  const LayoutSearch search = searchLayouts(inside);
  // Half a disc, such as Track 1 alone, counts as nothing here, and the search's fault is dropped
  // with it.
  return search.pair.complete() ? search.pair : TrackPair{};
}

// An archive that cannot be listed: opening its (unnamed) member reports why.
TrackPair unreadableArchive(const std::string& archivePath) {
  const fileops::TrackLocation unnamed =
      fileops::TrackLocation::wholeFile(archivePath).inArchiveMember("", 0);
  return {unnamed, unnamed};
}

}  // namespace

Result<TrackPair> findInArchives(Candidates& candidates) {
  std::optional<TrackPair> firstUnreadable;
  platform::FileSystem& fs = candidates.fileSystem();
  for (const CandidateFile& file : candidates.files()) {
    if (!archive::isArchiveName(file.name)) continue;
    Result<std::vector<archive::Member>> members =
        archive::listMembers(file.name, archive::fileInput(file.name, fs));
    if (!members.ok()) {
      // Kept aside, not returned: a later archive holding both tracks still wins.
      if (!firstUnreadable) firstUnreadable = unreadableArchive(file.name);
      continue;
    }
    const TrackPair inside = searchMembers(file.name, *members, candidates.sizes(), fs);
    if (inside.complete()) return inside;
  }
  return firstUnreadable.value_or(TrackPair{});
}

std::optional<Result<TrackPair>> droppedArchive(DroppedFile& file) {
  const std::string& path = file.path();
  if (!archive::isArchiveName(path) && !archive::isMultiPartName(path)) return std::nullopt;
  Result<std::vector<archive::Member>> members =
      archive::listMembers(path, archive::fileInput(path, file.fileSystem()));
  // An error is still a value, so droppedLayout stops here and reports it.
  if (!members.ok()) return Result<TrackPair>(members.status());
  const TrackPair inside = searchMembers(path, *members, file.sizes(), file.fileSystem());
  if (inside.complete()) return Result<TrackPair>(inside);
  // Locked members may list no sizes worth matching; the lock is then the news.
  if (std::any_of(members->begin(), members->end(),
                  [](const archive::Member& member) { return member.encrypted; })) {
    return Result<TrackPair>(
        Status::error(text::shownName(path) + ": " + archive::kPasswordProtected));
  }
  return Result<TrackPair>(Status::error(text::shownName(path) + ": " + kNoDumpInArchive));
}

}  // namespace patcher
