// Reads arbitrary text as a cue sheet: every track it gives has a number, a
// mode and, where a FILE line came before it, the name that line gave.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "patcher/patch/cue_tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tracks = patcher::patch::readCueTracks(text);
  if (!tracks.ok()) return 0;
  for (const patcher::patch::CueTrack& track : *tracks) {
    if (track.mode.empty() || track.pregapFrames < 0 || track.addedPregapFrames < 0) std::abort();
    if (track.file.size() > size || track.fileType.size() > size) std::abort();
  }
  return 0;
}
