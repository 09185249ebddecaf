// The byte sizes of the retail disc's two tracks, as plain 2352-byte
// sectors: what the front end looks for in a dropped folder, and what
// mkpatch tells a patch author whose originals differ from.
#pragma once

#include <cstdint>

namespace patcher {

inline constexpr int64_t kTrack1Size = 481720176;  // 204,813 sectors
inline constexpr int64_t kTrack2Size = 2869440;    // 1,220 sectors

}  // namespace patcher
