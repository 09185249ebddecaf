// Writes a CD as a CHD file, version 5, the way chdman's createcd stores one:
// hunks of 8 frames of 2448 bytes (2352 of sector data, 96 of subcode, here
// always zero), each track padded to a multiple of 4 frames, one CHT2
// metadata item per track, every hunk stored with the smallest of cdlz,
// cdzl and cdfl (cdfl tried on hunks holding audio, cdlz left out where it
// cannot win, see CdHunkEncoder) or as it is, a hunk the
// same as an earlier one as a copy of it, the hunk map Huffman-coded, hunk
// and map CRC-16s, the raw data's SHA-1 and the overall SHA-1.
//
// Hunks are compressed on every core, a few per thread in flight, so memory
// stays small whatever the disc; the file is the same for any thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace patcher::chd {

// Exactly out.size() bytes of a track's raw image from byte `offset`.
using TrackReader = std::function<Status(int64_t offset, std::span<uint8_t> out)>;

// One track as a .bin file holds it: 2352 bytes a frame, audio samples
// little-endian.
struct CdTrackImage {
  std::string type;    // "MODE1_RAW" or "AUDIO"
  int64_t frames = 0;  // frames of the image, the pregap's included
  int64_t pregap = 0;  // the first `pregap` frames are the track's pregap
  TrackReader read;
};

// Creates `path` (never replacing anything) and writes the CHD of `tracks`
// into it; `threads` 0 means one per core. Errors: a track reader's, the
// file's ("open PATH: ...", "write PATH: ...", "close PATH: ..."), "cannot
// start the LZMA encoder" and the like when a codec library fails. A failed
// write leaves the partial file for the caller to remove (the run does). The file is
// created and written through `fs`.
Status writeCdChd(const std::string& path, std::span<const CdTrackImage> tracks,
                  unsigned threads = 0, platform::FileSystem& fs = platform::systemFileSystem());

}  // namespace patcher::chd
