#include "patcher/patch/output_folder.h"

#include "patcher/fileops/fileops.h"
#include "patcher/platform/file.h"
#include "patcher/platform/interrupt.h"
#include "patcher/platform/paths.h"
#include "patcher/text/shown_name.h"

namespace patcher::patch {
namespace {

constexpr unsigned kOutputDirMode = 0755;

}  // namespace

Status outputFolderExists(const std::string& folder) {
  return Status::error("output directory already exists (refusing overwrite): " +
                       text::shownName(folder));
}

namespace {

// Whether `trackFolder` (existing) is the folder `realOutput` (resolved) is
// in, or one of its parents: by real paths, then by identity.
bool realFolderHolds(platform::FileSystem& fs, const std::string& trackFolder,
                     const std::string& realOutput) {
  const Result<std::string> realTrackFolder = fs.realPath(trackFolder);
  if (realTrackFolder.ok() && fileops::isSubPath(realOutput, *realTrackFolder)) return true;
  // A bind mount shows the folder under another real path: the folder
  // itself is then found among the output's existing parents.
  const Result<platform::FileInfo> trackInfo = fs.stat(trackFolder);
  if (!trackInfo.ok()) return false;
  for (std::string folder = realOutput;; folder = paths::native::dir(folder)) {
    const Result<platform::FileInfo> info = fs.stat(folder);
    if (info.ok() && platform::sameFile(*info, *trackInfo)) return true;
    if (paths::native::dir(folder) == folder) return false;
  }
}

}  // namespace

bool outputInside(platform::FileSystem& fs, const std::string& outputDir,
                  const std::string& trackFile) {
  const std::string folder = paths::native::dir(trackFile);
  if (fileops::isSubPath(outputDir, folder)) return true;
  const Result<std::string> realOutput = platform::realPathOfDeepestExisting(fs, outputDir);
  // An output the system cannot resolve keeps the text rule alone.
  if (!realOutput.ok()) return false;
  if (realFolderHolds(fs, folder, *realOutput)) return true;
  // A track file that is itself a link lies in its target's folder.
  const Result<std::string> realTrack = fs.realPath(trackFile);
  return realTrack.ok() && realFolderHolds(fs, paths::native::dir(*realTrack), *realOutput);
}

Status OutputFolder::create() {
  Status made = fs_.makeNewDirectory(path_, kOutputDirMode);
  if (made.kind() == ErrorKind::kAlreadyExists) return outputFolderExists(path_);
  if (!made.ok()) return made;
  made_ = true;
  return Status();
}

std::string OutputFolder::file(std::string_view name) {
  files_.push_back(paths::native::join(path_, name));
  return files_.back();
}

Status OutputFolder::failed(Status cause) {
  if (cause.kind() != ErrorKind::kInterrupted) return cause;
  if (made_) {
    // Files that were never made are not there to remove.
    for (const std::string& file : files_) (void)fs_.removeFile(file);
    (void)fs_.removeDirectory(path_);
  }
  return platform::interruptedError();
}

}  // namespace patcher::patch
