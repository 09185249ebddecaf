// Raw sectors that carry their subchannel: each 2352-byte sector followed by
// the 96 subchannel bytes read with it (as Alcohol and some dumpers write).
// The track is the sectors' 2352-byte parts; the subchannel is passed over.
#pragma once

#include <cstdint>
#include <memory>

#include "patcher/fileops/track_source.h"
#include "patcher/sector/sector_codec.h"

namespace patcher::fileops {

inline constexpr int64_t kSubchannelBytes = 96;
inline constexpr int64_t kSectorWithSubchannelSize = static_cast<int64_t>(sector::kRawSectorSize) +
                                                     kSubchannelBytes;

// Bytes [begin, begin + length) of the 2352-byte view of the sectors that
// `stored` holds (a file, or a member of an archive); `begin` is a whole
// number of sectors. Stored bytes that end inside the range are the read's
// own error.
std::unique_ptr<TrackSource> openSubchannelSource(std::unique_ptr<TrackSource> stored,
                                                  int64_t begin, int64_t length);

}  // namespace patcher::fileops
