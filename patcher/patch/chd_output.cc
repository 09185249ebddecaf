/*
 * Produces a CHD in two steps: one function checks the patch header against what the format can
 * hold and settles Track 2's pregap, the other streams both tracks into the file. The ChdLayout
 * returned by the first is passed to the second, which doesn't repeat the checks, so the order
 * matters. Track bytes are pulled by the CHD writer through callbacks, Track 1 by way of
 * PatchedTrack and Track 2 straight from its source.
 */
#include "patcher/patch/chd_output.h"

#include <memory>

#include "patcher/chd/chd_file.h"
#include "patcher/chd/chd_writer.h"
#include "patcher/patch/cue_tracks.h"
#include "patcher/patch/patched_track.h"
#include "patcher/sector/sector_codec.h"

namespace patcher::patch {
namespace {

constexpr int64_t kSectorBytes = sector::kRawSectorSize;

Status cannotWrite(const std::string& cause) {
  return Status::error("the patched disc cannot be written as a CHD: " + cause);
}

}  // namespace

Result<ChdLayout> checkChdOutput(const PatchHeader& header, const fileops::TrackLocation& track2,
                                 platform::FileSystem& fs) {
  Result<std::vector<CueTrack>> cue = readCueTracks(header.CueText);
  if (!cue.ok()) return cannotWrite(cue.status().message());
  // The size test comes first so that the indexing after it stays in bounds. A pregap on the first
  // track is refused too, with the same message.
  if (cue->size() != 2 || (*cue)[0].mode != "MODE1/2352" || (*cue)[1].mode != "AUDIO" ||
      (*cue)[0].pregapFrames != 0) {
    return cannotWrite("its cue sheet does not list a MODE1/2352 track and an AUDIO track");
  }
  // Track 1 counts at its rebuilt size, Track 2 at its original size, since it is written
  // unchanged.
  const int64_t sizes[] = {header.TargetTrack1Bytes, header.OrigTrack2Bytes};
  for (int track = 1; track <= 2; ++track) {
    if (sizes[track - 1] % kSectorBytes != 0) {
      return cannotWrite("Track " + std::to_string(track) + " of " +
                         std::to_string(sizes[track - 1]) +
                         " bytes is not a whole number of 2352-byte sectors");
    }
  }
  // The cue sheet's pregap stands unless the dump is a CHD whose matching track has its pregap
  // stored.
  ChdLayout layout{(*cue)[1].pregapFrames};
  if (track2.kind == fileops::TrackLocation::Kind::kChdTrack) {
    Result<std::vector<chd::CdTrack>> dumpTracks = chd::readCdTrackList(track2.path, fs);
    if (!dumpTracks.ok()) return dumpTracks.status();
    for (const chd::CdTrack& track : *dumpTracks) {
      if (track.number == track2.trackNumber && track.pregapStored)
        layout.track2Pregap = track.pregap;
    }
  }
  // Equality passes: a track of 352800 bytes has 150 frames, so a pregap of 150 is accepted and
  // 151 refused.
  if (layout.track2Pregap > header.OrigTrack2Bytes / kSectorBytes) {
    return cannotWrite("Track 2's pregap of " + std::to_string(layout.track2Pregap) +
                       " frames is longer than the track");
  }
  return layout;
}

Status writePatchedChd(const std::string& path, const fileops::TrackLocation& track1,
                       const fileops::TrackLocation& track2, const PatchHeader& header,
                       const SectorPlan& plan, const ChdLayout& layout,
                       fileops::TrackOpener& opener, progress::ProgressObserver* progress) {
  Result<std::unique_ptr<fileops::TrackSource>> original1 = opener.open(track1);
  if (!original1.ok()) return original1.status();
  Result<std::unique_ptr<fileops::TrackSource>> original2 = opener.open(track2);
  if (!original2.ok()) return original2.status();
  Result<PatchedTrack> patched =
      PatchedTrack::make(**original1, header.OrigTrack1Bytes, header.TargetTrack1Bytes, plan, path);
  if (!patched.ok()) return patched.status();

  fileops::TrackSource& source2 = **original2;
  // Every byte of each track is read for the CHD once, in order.
  const auto told = [progress](Status read, std::span<uint8_t> out) {
    // A failed read adds no progress, and its status goes back to the writer unchanged.
    if (progress != nullptr && read.ok()) progress->advance(static_cast<int64_t>(out.size()));
    return read;
  };
  // These divisions are exact only after checkChdOutput; a remainder would be dropped silently,
  // 4705 bytes giving 2 sectors. The callbacks capture locals by reference, so they must not be
  // called after this function returns.
  const chd::CdTrackImage tracks[] = {
      {"MODE1_RAW", header.TargetTrack1Bytes / kSectorBytes, 0,
       [&](int64_t offset, std::span<uint8_t> out) {
         return told(patched->read(offset, out), out);
       }},
      {"AUDIO", header.OrigTrack2Bytes / kSectorBytes, layout.track2Pregap,
       [&](int64_t offset, std::span<uint8_t> out) {
         // Note the swapped order: readAt takes the buffer first, the callback the offset.
         return told(source2.readAt(out, offset), out);
       }},
  };
  return chd::writeCdChd(path, tracks, 0, opener.fileSystem());
}

}  // namespace patcher::patch
