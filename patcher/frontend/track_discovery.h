// Finding the user's two original track files: from a dropped folder or
// file, or from a folder typed (or dragged) at the prompt. Tracks are told
// apart by their exact byte size; whether they are the right files is
// checked later against the patch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patcher {

// An empty member means not found.
struct TrackPair {
  std::string Track1Path;
  std::string Track2Path;
  bool operator==(const TrackPair&) const = default;
};

inline constexpr int64_t kTrack1Size = 481720176;
inline constexpr int64_t kTrack2Size = 2869440;

// A dropped path without the quotes and spaces around it; a tab stays.
std::string_view trimDroppedPath(std::string_view path);
// A typed line without the Unicode white space around it, then without
// the quotes around what is left (so spaces inside the quotes stay).
std::string_view trimTypedLine(std::string_view line);

// The track pair for the interactive run. With positional arguments the
// first one is used as given; with none, prints the banner and the prompt
// and reads one line from standard input. Never fails: what cannot be
// found comes back empty.
TrackPair locateTrackPair(const std::vector<std::string>& positional);

// Walks the tree at `folder` (pre-order, names in byte order, links never
// followed, unreadable folders skipped) and takes the first ".bin" file of
// each size. The walk always runs to its end. Never fails.
TrackPair findTrackPairInDir(const std::string& folder, int64_t track1Size,
                             int64_t track2Size);

}  // namespace patcher
