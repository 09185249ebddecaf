// Byte ranges of a track kept while the track is read through once from its
// start (for its digest), so that reading them again later costs no second
// pass over a track that is slow to reach again: a member of an archive, or
// the data of an ECM file, is decoded from its start for every earlier
// offset. Ranges past the budget are not kept; whoever reads them reads the
// track as before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "patcher/fileops/track_source.h"

namespace patcher::fileops {

class TrackExcerpts {
 public:
  // Where keeping ranges saves a pass over the track.
  static bool worthKeeping(const TrackLocation& track);

  // Asks for bytes [offset, offset + length) of the track; kept only when
  // the range lies in [0, trackSize) and all the asked ranges fit in kBudget.
  void want(int64_t offset, int64_t length, int64_t trackSize);
  // The track's bytes at `position`, handed over in order from 0.
  void see(int64_t position, std::span<const uint8_t> bytes);
  // Exactly buffer.size() bytes at `offset` when one fully seen range holds
  // them all; false otherwise.
  bool readAt(std::span<uint8_t> buffer, int64_t offset) const;

  static constexpr int64_t kBudget = int64_t{32} << 20;

 private:
  struct Range {
    int64_t offset;
    std::vector<uint8_t> bytes;
    int64_t seen = 0;  // bytes of it handed over so far
  };
  std::vector<Range> ranges_;
  int64_t total_ = 0;  // bytes asked for and kept
};

}  // namespace patcher::fileops
