// Reads arbitrary text as a cue sheet: every track it gives has a number, a
// mode and, where a FILE line came before it, the name that line gave; its
// frame counts are bounded, so that the byte counts a rip's search makes of
// them (a PREGAP no file holds, as 2,352-byte frames) cannot overflow.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "patcher/patch/cue_tracks.h"

namespace {

constexpr int64_t kMostFrames = (patcher::patch::kMostCueMinutes * 60 + 59) * 75 + 74;
constexpr int64_t kLargestSectorSize = 2448;  // with subchannel

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tracks = patcher::patch::readCueTracks(text);
  if (!tracks.ok()) return 0;
  int64_t pregapBytes = 0;
  for (const patcher::patch::CueTrack& track : *tracks) {
    if (track.mode.empty() || track.pregapFrames < 0 || track.addedPregapFrames < 0) std::abort();
    if (track.pregapFrames > kMostFrames || track.addedPregapFrames > kMostFrames) std::abort();
    if (track.file.size() > size || track.fileType.size() > size) std::abort();
    // The rip's own arithmetic, which the sanitizers check for overflow.
    pregapBytes += track.addedPregapFrames * kLargestSectorSize;
    pregapBytes += track.pregapFrames * kLargestSectorSize;
  }
  if (pregapBytes < 0) std::abort();
  return 0;
}
