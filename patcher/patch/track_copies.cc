/*
 * Keeps at most one partial file per track in a slot that goes from open to finished to moved.
 * start() fills the slot, finish() closes the file, and only after a clean close do
 * quickestToRead() and moveTo() use it. With an empty slot, callers fall back on the location they
 * passed in.
 */
#include "patcher/patch/track_copies.h"

#include "patcher/fileops/track_excerpts.h"
#include "patcher/platform/paths.h"

namespace patcher::patch {
namespace {

constexpr unsigned kCopyMode = 0644;

// "halvern_brisklow_r5_disc.Track1.bin.partial" beside the output folder.
std::string copyPath(const std::string& outputDir, int track) {
  std::string folder = outputDir;
  // Without this, "out/" would give "out/.Track1.bin.partial", inside the folder, instead of
  // "out.Track1.bin.partial" for track 0.
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == paths::kSeparator)) {
    folder.pop_back();
  }
  return folder + ".Track" + std::to_string(track + 1) + ".bin.partial";
}

}  // namespace

TrackCopies::TrackCopies(platform::FileSystem& fs, const std::string& outputDir)
    : fs_(fs), outputDir_(outputDir) {}

TrackCopies::~TrackCopies() {
  for (std::optional<Copy>& copy : copies_) {
    if (!copy) continue;
    copy->file.reset();  // closed before it is removed, as Windows needs
    (void)fs_.removeFile(copy->path);
  }
}

platform::File* TrackCopies::start(int track, const fileops::TrackLocation& location) {
  if (!fileops::TrackExcerpts::worthKeeping(location)) return nullptr;
  const std::string path = copyPath(outputDir_, track);
  // Never over a file that is there already: it is someone else's.
  Result<platform::File> file = fs_.createNew(path, kCopyMode);
  if (!file.ok()) return nullptr;
  // Filled only after createNew succeeded, so the destructor never removes a file this object did
  // not make.
  copies_[track] = Copy{path, std::move(file).value(), false};
  return &*copies_[track]->file;
}

platform::File* TrackCopies::restart(int track, const fileops::TrackLocation& location) {
  if (std::optional<Copy>& copy = copies_[track]) {
    copy->file.reset();
    (void)fs_.removeFile(copy->path);
    // start() may return null without touching the slot, which must not keep the removed file's
    // path.
    copy.reset();
  }
  return start(track, location);
}

Status TrackCopies::finish(int track) {
  std::optional<Copy>& copy = copies_[track];
  if (!copy || !copy->file) return Status();
  copy->file->startWriteBack();
  Status closed = copy->file->close();
  copy->file.reset();
  // After a failed close the slot stays, unfinished: never read or moved, but still removed by the
  // destructor.
  copy->finished = closed.ok();
  return closed;
}

fileops::TrackLocation TrackCopies::quickestToRead(int track,
                                                   const fileops::TrackLocation& location) const {
  const std::optional<Copy>& copy = copies_[track];
  return copy && copy->finished ? fileops::TrackLocation::wholeFile(copy->path) : location;
}

Result<bool> TrackCopies::moveTo(int track, const std::string& destination) {
  std::optional<Copy>& copy = copies_[track];
  if (!copy || !copy->finished) return false;
  if (Status s = fs_.renameNoReplace(copy->path, destination); !s.ok()) return s;
  // Emptied only after the rename succeeded; a failed one leaves the copy readable and still due
  // for removal.
  copy.reset();
  return true;
}

}  // namespace patcher::patch
