// What the player's own bytes tell about a track that is not the retail one:
// lines for after the mismatch message, each saying what is wrong and what to
// do about it. Only a track that has already failed its check is read for
// this, once more, front to back.
#pragma once

#include <string>
#include <vector>

#include "patcher/fileops/fileops.h"
#include "patcher/fileops/track_source.h"
#include "patcher/patch/patch_format.h"
#include "patcher/status/status.h"

namespace patcher::patch {

// Lines to print, in order; none when nothing can be told.
using DumpFindings = std::vector<std::string>;

// For a Track 1 whose size and SHA-256 (`measured`) are not the retail ones
// of `header`. The track is the patched image when `measured` is the patch's
// target: that is said without reading it. Otherwise `track` is read from its
// first byte to its end and every whole 2352-byte sector checked against its
// own address and codes (sector/sector_codec.h), the track standing at LBA 0:
// sectors the drive misread, sectors where their addresses say they do not
// belong, a track cut at the wrong place, a file of no raw sectors at all, or
// a good dump of some other disc. Errors: the track's read errors.
Result<DumpFindings> diagnoseTrack1(fileops::TrackSource& track,
                                    const fileops::FileDigest& measured, const PatchHeader& header);

// For a Track 2 (audio) whose size and SHA-256 (`measured`) are not the
// retail ones of `header`: audio that was never read (the same byte
// throughout; `track` is read from its first byte until a byte differs), and
// a size that is the retail one with or without the 150-frame pregap.
// Errors: the track's read errors.
Result<DumpFindings> diagnoseTrack2(fileops::TrackSource& track,
                                    const fileops::FileDigest& measured, const PatchHeader& header);

// diagnoseTrack1 or diagnoseTrack2 of the track at `location`, opened again
// by the run's `tracks`, as text to append to its mismatch message: each
// line after a line break. Empty when the track cannot be opened or read
// again; the mismatch message stands without them.
std::string track1MismatchFindings(const fileops::TrackLocation& location,
                                   const fileops::FileDigest& measured, const PatchHeader& header,
                                   fileops::TrackOpener& tracks);
std::string track2MismatchFindings(const fileops::TrackLocation& location,
                                   const fileops::FileDigest& measured, const PatchHeader& header,
                                   fileops::TrackOpener& tracks);

}  // namespace patcher::patch
