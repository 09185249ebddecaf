// Finding the user's two original tracks: from a dropped folder or file, or
// from a folder typed (or dragged) at the prompt, in every layout of the
// table of layouts (dump_layouts.h), in its order. Whether the tracks are
// the right ones is checked later against the patch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/frontend/layout_candidates.h"
#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace patcher {

// "PATH: " in front: a dropped or typed link to a folder.
inline constexpr const char* kLinkedFolder =
    "this is a link to a folder, and links are not followed: drop the folder itself";

// "204,813": counts and sizes as the messages and the guide show them.
std::string withThousands(int64_t value);

// A dropped path without the quotes and spaces around it; a tab stays.
std::string_view trimDroppedPath(std::string_view path);
// A typed line without the Unicode white space around it, then without
// the quotes around what is left (so spaces inside the quotes stay).
std::string_view trimTypedLine(std::string_view line);

// The track pair for the interactive run. With positional arguments the
// first one is used as given; with none, prints the banner and the prompt
// and reads one line from standard input. What cannot be found comes back
// incomplete. Errors: a typed line holding a NUL character ("the line typed
// holds a NUL character ..."), a dropped or typed path that is neither a folder nor
// a regular file ("stat PATH: a device, pipe or socket, not a file"), a
// link to a folder ("PATH: " kLinkedFolder), a
// dropped file that a layout refuses (a CHD whose track list is not the
// disc's: "PATH: this CHD holds ...; the retail disc is ..."), and, where
// no layout is found, the fault of a candidate that could not be used (a
// rip's, see findRip). Every file is reached through `fs`.
Result<TrackPair> locateTrackPair(const std::vector<std::string>& positional,
                                  platform::FileSystem& fs = platform::systemFileSystem());

// The layouts in the tree at `folder` (see walkFolder): the first layout
// of the table found there, complete; else what was found of one (the
// split layout's first .bin of either size). Never fails.
TrackPair findTrackPairInDir(const std::string& folder, int64_t track1Size, int64_t track2Size,
                             platform::FileSystem& fs = platform::systemFileSystem());

}  // namespace patcher
