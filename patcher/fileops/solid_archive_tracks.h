// The tracks of a solid .7z decoded on several cores straight into their
// copies. libarchive decodes a folder's LZMA2 stream on one core; a stream
// that a multithreaded encoder wrote restarts its dictionary at every block
// it encoded, so the blocks are decoded side by side here (liblzma's raw
// LZMA2 decoder, one per block at a time, their dictionaries at most
// kDictionaryBudget together) and each decoded byte of a track is written
// at its place in that track's copy. Each member holding a track is checked
// against the CRC-32 the archive gives for it. Only the form it knows is
// taken: a track that is a member of a .7z (whole, or a byte range of it),
// the member in a folder of a single LZMA2 coder (no filter, no
// encryption), the archive's own listing matching libarchive's; any other
// track is left to the reading it has always had.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "patcher/fileops/track_source.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/progress/progress_observer.h"
#include "patcher/status/status.h"

namespace patcher::fileops {

// A track, and the copy its bytes are to be written to (null: none kept).
struct TrackToCopy {
  TrackLocation location;
  platform::File* copy = nullptr;
};

class SolidArchiveTracks {
 public:
  // The decoders' dictionaries together, at least one decoder whatever its size.
  static constexpr int64_t kDictionaryBudget = int64_t{128} << 20;

  // The decode of those of `tracks` that lie in one .7z in the form above,
  // with its archive open; null when there are none, or whenever anything
  // on the way (opening, reading or taking apart the archive) fails: the
  // tracks are then read as before, which reports what there is to report.
  static std::unique_ptr<SolidArchiveTracks> plan(std::span<const TrackToCopy> tracks,
                                                  platform::FileSystem& fs);
  ~SolidArchiveTracks();
  SolidArchiveTracks(const SolidArchiveTracks&) = delete;
  SolidArchiveTracks& operator=(const SolidArchiveTracks&) = delete;

  // Whether tracks[index] of the plan's is written by decode().
  bool writes(size_t index) const;
  // The bytes decode() writes into the copies.
  int64_t trackBytes() const;

  // Writes the planned tracks into their copies, at their offsets (where a
  // copy's own position is left differs between systems), telling `progress` (when given) the
  // bytes written, from any thread. true: every byte written, and every
  // member that holds one matches its CRC. false: the data is not what the
  // archive says (a decode fault, a CRC mismatch, the archive cut short):
  // the copies are empty again, for the tracks to be read as before, which
  // gives the archive's fault as it always has. Errors: the file system's
  // (a read or write that fails, a full disk, an interrupted run), as they
  // are.
  Result<bool> decode(progress::ProgressObserver* progress);

  struct Plan;  // what decode() works from (solid_archive_tracks.cc)

 private:
  SolidArchiveTracks(std::unique_ptr<Plan> plan);
  std::unique_ptr<Plan> plan_;
};

}  // namespace patcher::fileops
