// The folder a run writes its output into. It is made new by the run, so
// the run that made it is the only one writing there (two runs given the
// same folder at once cannot share it), and a run that is stopped from
// outside takes away exactly what it made: nothing that looks finished but
// was never verified is left behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace patcher::patch {

// "output directory already exists (refusing overwrite): DIR"
Status outputFolderExists(const std::string& folder);

// Whether the output folder `outputDir` (absolute) would lie in the folder
// of the track file `trackFile`, or be it: by the texts as written (nothing
// need exist yet); and by the real locations that the system resolves
// (asked of `fs`) for that folder, for the folder of the file a linked
// track leads to, and for the deepest existing folder on `outputDir`'s way;
// and by the identity of those folders among the output's existing parents
// (where the system tells it), so that no link, junction or bind mount
// leads into the dump's folder unseen.
bool outputInside(platform::FileSystem& fs, const std::string& outputDir,
                  const std::string& trackFile);

class OutputFolder {
 public:
  // `path` absolute; nothing is made yet.
  OutputFolder(platform::FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::string& path() const { return path_; }

  // Makes the folder (and missing parents). Error outputFolderExists when
  // anything has its name, another run's folder made a moment ago too; else
  // the file system's.
  Status create();

  // The path of `name` in the folder, remembered as a file of this run's.
  std::string file(std::string_view name);

  // What a run returns when it failed with `cause`: a stop asked from
  // outside (ErrorKind::kInterrupted) first removes every remembered file
  // and the folder, if this run made it, and is then reported as
  // platform::interruptedError(); any other failure is returned as it is,
  // leaving what it leaves.
  Status failed(Status cause);

 private:
  platform::FileSystem& fs_;
  std::string path_;
  bool made_ = false;               // this run made the folder
  std::vector<std::string> files_;  // every name handed out by file()
};

}  // namespace patcher::patch
