// The layouts searched only when the split, merged and CHD layouts find
// nothing: a raw whole-disc image under another name (.img, .mdf, .iso,
// .raw), sectors stored with their subchannel (2448 bytes a sector: a whole
// disc, or a file per track), and ECM files (a merged .bin.ecm, or one per
// track). A track file of the split layout may be paired with a track in
// one of these forms. As everywhere in the search, the sizes only choose the
// files; the patch's digests judge them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "patcher/frontend/track_discovery.h"
#include "patcher/status/status.h"

namespace patcher {

// A regular file met by the walk, in walk order.
struct WalkedFile {
  std::string path;
  int64_t size = 0;
};

// The first of the other layouts among `files`, in this order: each track
// in its own file (a plain .bin, a file of sectors with subchannel, or an
// .ecm that decodes to the track's size; each track the first such file in
// walk order), then a raw image of the merged size under another name, then
// a whole disc of sectors with subchannel, then an .ecm of the whole disc.
// Not found: an empty pair.
TrackPair findOtherLayouts(const std::vector<WalkedFile>& files, int64_t track1Size,
                           int64_t track2Size);

// The decoded size of an .ecm among the files, -1 when it cannot be read.
using EcmSizeOf = std::function<int64_t(const std::string& path)>;
// The same search among files that are not on the disk as themselves (the
// members of an archive): `ecmSizeOf` reads an .ecm for its decoded size.
TrackPair findOtherLayouts(const std::vector<WalkedFile>& files, int64_t track1Size,
                           int64_t track2Size, const EcmSizeOf& ecmSizeOf);

// Track 2 in its own file in any of its forms (the first in walk order),
// other than `exclude`; an empty pair when there is none. Only Track2Path
// and Track2Form are set.
TrackPair findTrack2(const std::vector<WalkedFile>& files, const std::string& exclude,
                     int64_t track1Size, int64_t track2Size);

// A dropped file of one of these layouts, by its name and size: the pair, or
// why it cannot be the disc. No value when the file is none of them (the
// dropped-file rules of the three first layouts apply). `filesBeside` walks
// the dropped file's folder, for a Track 2 beside a dropped Track 1.
std::optional<Result<TrackPair>> droppedOtherLayout(
    const std::string& path, int64_t size,
    const std::function<std::vector<WalkedFile>()>& filesBeside);

}  // namespace patcher
