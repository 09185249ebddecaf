// Copies of the original tracks written while their digests are taken, for
// a dump whose tracks cost a whole pass to read again (an archive's member,
// ECM data): the copy into the output folder is then a rename, and a solid
// archive is decoded once. They lie beside the output folder (in its parent
// folder, never in the dump's), under names that say what they are, and are
// removed again unless they were moved into the output.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "patcher/fileops/track_source.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace patcher::patch {

class TrackCopies {
 public:
  TrackCopies(platform::FileSystem& fs, const std::string& outputDir);
  ~TrackCopies();  // removes every copy that was not moved
  TrackCopies(const TrackCopies&) = delete;
  TrackCopies& operator=(const TrackCopies&) = delete;

  // The file that the copy of track `track` (0 or 1) at `location` is
  // written to while its digest is taken, or null when none is kept: the
  // track is quick to read again, or the file cannot be made (it is then
  // copied from the dump as before).
  platform::File* start(int track, const fileops::TrackLocation& location);
  // The copy of `track` thrown away and started anew, empty and written
  // from its first byte: what start() gives.
  platform::File* restart(int track, const fileops::TrackLocation& location);
  // The copy written: closed, with the close's own error.
  Status finish(int track);
  // Where the track's bytes are quickest to read again: its finished copy
  // while there is one, else `location` itself.
  fileops::TrackLocation quickestToRead(int track, const fileops::TrackLocation& location) const;
  // The finished copy of `track` given the name `destination`; false when
  // there is none. Error "rename COPY: CAUSE".
  Result<bool> moveTo(int track, const std::string& destination);

 private:
  struct Copy {
    std::string path;                    // beside the output folder
    std::optional<platform::File> file;  // open while it is written
    bool finished = false;               // closed after its last byte
  };
  platform::FileSystem& fs_;
  std::string outputDir_;
  std::array<std::optional<Copy>, 2> copies_;  // by track; empty where none is kept or left
};

}  // namespace patcher::patch
