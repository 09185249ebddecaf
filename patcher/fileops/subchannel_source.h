// Raw sectors that carry their subchannel: each 2352-byte sector followed by
// the 96 subchannel bytes read with it (as Alcohol and some dumpers write).
// The track is the sectors' 2352-byte parts; the subchannel is passed over.
#pragma once

#include <cstdint>
#include <memory>

#include "patcher/fileops/track_source.h"
#include "patcher/platform/file.h"

namespace patcher::fileops {

inline constexpr int64_t kSubchannelBytes = 96;
inline constexpr int64_t kSectorWithSubchannelSize = 2352 + kSubchannelBytes;

// Bytes [begin, begin + length) of the 2352-byte view of `file`; `begin` is a
// whole number of sectors. A file that ends inside the range is the read's
// own error.
std::unique_ptr<TrackSource> openSubchannelSource(platform::File file, int64_t begin,
                                                  int64_t length);
// The same view of sectors that another source holds (a member of an archive).
std::unique_ptr<TrackSource> openSubchannelSource(std::unique_ptr<TrackSource> stored,
                                                  int64_t begin, int64_t length);

}  // namespace patcher::fileops
