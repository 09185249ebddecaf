#include "patcher/patch/pipeline.h"

#include <chrono>
#include <cinttypes>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "patcher/fileops/fileops.h"
#include "patcher/fileops/solid_archive_tracks.h"
#include "patcher/fileops/track_excerpts.h"
#include "patcher/fileops/track_source.h"
#include "patcher/patch/chd_output.h"
#include "patcher/patch/dump_diagnosis.h"
#include "patcher/patch/output_folder.h"
#include "patcher/patch/patch_format.h"
#include "patcher/patch/patch_inputs.h"
#include "patcher/patch/sector_writers.h"
#include "patcher/patch/track_copies.h"
#include "patcher/platform/console.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/platform/paths.h"
#include "patcher/progress/progress_line.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/text/format.h"
#include "patcher/text/shown_name.h"

namespace patcher::patch {
namespace {

namespace paths_native = paths::native;

constexpr unsigned kCueMode = 0644;

using text::format;

// Byte count first, then the exact digest text.
bool matches(const fileops::FileDigest& measured, int64_t expectedBytes,
             const std::string& expectedDigest) {
  // The digests are compared as text, so a difference in letter case alone is a mismatch.
  return measured.byteCount == expectedBytes && measured.hexDigest == expectedDigest;
}

// Every sector to write, checked against its streams, bases and the target
// size while nothing is on disk yet.
Result<SectorPlan> planWrites(const PatchHeader& header, const DecodedStreams& streams,
                              const BaseData& bases) {
  // The temporary WriterInputs may end with this statement because the plan keeps its own copy of
  // the views. The bytes behind them are not copied, so the caller must keep `streams` and `bases`
  // alive and unchanged while it uses the plan.
  Result<SectorPlan> plan = planSectorWrites(header, writerInputs(streams, bases));
  if (!plan.ok()) return plan.status().withContext("invalid patch");
  return plan;
}

Status rebuildTrack1(platform::FileSystem& fs, const std::string& path, int64_t targetBytes,
                     const SectorPlan& plan, progress::ProgressObserver& progress) {
  Result<platform::File> track = fs.openReadWrite(path);
  if (!track.ok()) return track.status();
  Status s = track->setSize(targetBytes);
  if (!s.ok()) return s;

  std::array<uint8_t, sector::kRawSectorSize> sector{};  // one buffer for every sector
  if (s = writePlannedSectors(*track, plan, sector, &progress); !s.ok()) return s;
  track->startWriteBack();
  return track->close();
}

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Status finalMismatch(const std::string& expected, const std::string& got) {
  return Status::error(format("final SHA-256 mismatch!\n  Expected: %s\n  Got     : %s",
                              expected.c_str(), got.c_str()));
}

// The closing summary: the output's first file, then each track.
void printSuccess(std::chrono::steady_clock::time_point start, const char* outputLabel,
                  const std::string& output, const char* const trackLabels[2],
                  const fileops::FileDigest tracks[2]) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string text = format("\nSUCCESS! Built verified Saturn disc image in %.2fs\n", seconds) +
                     format("  %s : %s\n", outputLabel, text::shownName(output).c_str());
  for (int track = 0; track < 2; ++track) {
    text += format("  %s : %" PRId64 " bytes (SHA-256: %s)\n", trackLabels[track],
                   tracks[track].byteCount, tracks[track].hexDigest.c_str());
  }
  platform::writeStdout(text);
}

// Output as one CHD: written under a temporary name, read back through the
// CHD reader and checked track by track, then given its name.
Status finishAsChd(const fileops::TrackLocation& track1Location,
                   const fileops::TrackLocation& track2Location, const PatchHeader& header,
                   const SectorPlan& plan, OutputFolder& output,
                   const fileops::FileDigest& originalTrack2,
                   std::chrono::steady_clock::time_point start, fileops::TrackOpener& tracks,
                   progress::ProgressLine& stages) {
  platform::FileSystem& fs = tracks.fileSystem();
  Result<ChdLayout> layout = checkChdOutput(header, track2Location, fs);
  if (!layout.ok()) return layout.status();
  const std::string outChd = output.file("disc.chd");
  const std::string partialChd = output.file("disc.chd.partial");
  // Nothing exists on disk before this point.
  if (Status s = output.create(); !s.ok()) return s;

  // The partial file is the run's own: whatever stops the run from here on
  // takes it away, so the folder never keeps a half-written or unchecked CHD.
  const auto removePartial = [&fs, &partialChd](Status cause) {
    (void)fs.removeFile(partialChd);
    return cause;
  };

  const int64_t discBytes = header.TargetTrack1Bytes + header.OrigTrack2Bytes;
  stages.begin("[4/5] Patching changed sectors & writing disc.chd...", discBytes);
  if (Status s = writePatchedChd(partialChd, track1Location, track2Location, header, plan, *layout,
                                 tracks, &stages);
      !s.ok()) {
    return removePartial(s);
  }
  // What the check reads back must be what is on the disk, as for cue/bin.
  const std::array<std::string, 1> written{partialChd};
  if (Status s = platform::flushToDisk(fs, written, output.path()); !s.ok()) {
    return removePartial(s);
  }

  stages.begin("[5/5] Verifying disc.chd (Track 1 & Track 2 SHA-256)...", discBytes);
  const std::string expected[] = {header.TargetTrack1SHA256, originalTrack2.hexDigest};
  const int64_t expectedBytes[] = {header.TargetTrack1Bytes, originalTrack2.byteCount};
  fileops::FileDigest checked[2];
  for (int track = 0; track < 2; ++track) {
    Result<fileops::FileDigest> digest = fileops::sha256Track(
        fileops::TrackLocation::inChd(partialChd, track + 1), tracks, nullptr, nullptr, &stages);
    if (!digest.ok()) return removePartial(digest.status());
    if (!matches(*digest, expectedBytes[track], expected[track])) {
      return removePartial(finalMismatch(expected[track], digest->hexDigest));
    }
    checked[track] = *digest;
  }
  if (Status s = fs.renameNoReplace(partialChd, outChd); !s.ok()) return removePartial(s);
  // The new name on the disk too, before the run calls the image done.
  if (Status s = fs.syncFolder(output.path()); !s.ok()) return s;

  const char* const labels[2] = {"Track 1   ", "Track 2   "};
  stages.end();
  printSuccess(start, "Output CHD", outChd, labels, checked);
  return Status();
}

// Output as disc.cue, Track1.bin and Track2.bin: the originals copied, the
// plan's sectors written into the copy of Track 1, everything put on the
// disk, then Track 1 read back and checked.
Status finishAsCueBin(const fileops::TrackLocation& track1Location,
                      const fileops::TrackLocation& track2Location, const PatchHeader& header,
                      const SectorPlan& plan, OutputFolder& output,
                      const fileops::FileDigest& originalTrack2,
                      std::chrono::steady_clock::time_point start, fileops::TrackOpener& tracks,
                      TrackCopies& copies, progress::ProgressLine& stages) {
  platform::FileSystem& fs = tracks.fileSystem();
  const std::string outTrack1 = output.file("Track1.bin");
  const std::string outTrack2 = output.file("Track2.bin");
  const std::string outCue = output.file("disc.cue");
  // Nothing of the output exists on disk before this point, but the copies
  // of the originals beside it.
  Status s;
  if (s = output.create(); !s.ok()) return s;
  const std::pair<const fileops::TrackLocation*, const std::string*> originals[] = {
      {&track1Location, &outTrack1}, {&track2Location, &outTrack2}};
  const int64_t originalBytes[] = {header.OrigTrack1Bytes, header.OrigTrack2Bytes};
  for (int track = 0; track < 2; ++track) {
    const auto [location, destination] = originals[track];
    Result<bool> moved = copies.moveTo(track, *destination);
    if (!moved.ok()) return moved.status();
    if (*moved) {
      stages.advance(originalBytes[track]);
      continue;
    }
    if (s = fileops::copyTrack(*location, *destination, tracks, &stages); !s.ok()) return s;
  }

  stages.begin("[4/5] Patching changed sectors & rebuilding appended Mode1/2352 sectors...",
               static_cast<int64_t>(plan.sectors().size()));
  if (s = rebuildTrack1(fs, outTrack1, header.TargetTrack1Bytes, plan, stages); !s.ok()) return s;
  if (s = platform::writeNewFile(fs, outCue, bytesOf(header.CueText), kCueMode); !s.ok()) return s;
  // What the final check reads must be what is on the disk, not only in the
  // system's cache: only then is the image called verified.
  const std::array<std::string, 3> outputs{outTrack1, outTrack2, outCue};
  if (s = platform::flushToDisk(fs, outputs, output.path()); !s.ok()) return s;

  stages.begin("[5/5] Verifying final Track1.bin SHA-256...", header.TargetTrack1Bytes);
  Result<fileops::FileDigest> rebuilt = fileops::sha256Track(
      fileops::TrackLocation::wholeFile(outTrack1), tracks, nullptr, nullptr, &stages);
  if (!rebuilt.ok()) return rebuilt.status();
  if (!matches(*rebuilt, header.TargetTrack1Bytes, header.TargetTrack1SHA256)) {
    return finalMismatch(header.TargetTrack1SHA256, rebuilt->hexDigest);
  }

  const char* const labels[2] = {"Track1.bin", "Track2.bin"};
  const fileops::FileDigest written[2] = {*rebuilt, originalTrack2};
  stages.end();
  printSuccess(start, "Output CUE", outCue, labels, written);
  return Status();
}

// The tracks of a solid .7z decoded on every core into their copies, which
// are then finished; which tracks they were. A copy that the decode could
// not fill is begun anew in `copyFiles`, and its track is copied while it
// is hashed as any other.
Result<std::array<bool, 2>> decodeIntoCopies(
    fileops::SolidArchiveTracks& solid,
    const std::array<const fileops::TrackLocation*, 2>& locations, TrackCopies& copies,
    std::array<platform::File*, 2>& copyFiles, progress::ProgressObserver& progress) {
  Result<bool> done = solid.decode(&progress);
  if (!done.ok()) return done.status();
  std::array<bool, 2> decoded = {false, false};
  for (int track = 0; track < 2; ++track) {
    if (!solid.writes(static_cast<size_t>(track))) continue;
    if (!*done) {
      copyFiles[track] = copies.restart(track, *locations[track]);
      continue;
    }
    if (Status s = copies.finish(track); !s.ok()) return s;
    decoded[track] = true;
  }
  return decoded;
}

// The run's stages, which make nothing in the output folder before
// `output` is created, each begun on `stages`.
Status runStages(const std::string& patchPath, const fileops::TrackLocation& track1Location,
                 const fileops::TrackLocation& track2Location, OutputFolder& output,
                 OutputFormat outputFormat, platform::FileSystem& fs,
                 progress::ProgressLine& stages) {
  const auto start = std::chrono::steady_clock::now();
  Result<OpenPatch> patch = openPatch(patchPath, fs);
  if (!patch.ok()) return patch.status();
  const PatchHeader& header = patch->header;

  const std::string& outputDir = output.path();
  if (fs.stat(outputDir).ok()) return outputFolderExists(outputDir);
  for (const fileops::TrackLocation* track : {&track1Location, &track2Location}) {
    if (outputInside(fs, outputDir, track->path)) {
      return Status::error("output directory must be outside the original disc directory");
    }
  }
  // Such a name would be created as written but shortened wherever Windows
  // reads it back ("out." opens "out"), so the run could never finish.
  if (const std::string_view name = paths_native::elementEndingInDotOrSpace(outputDir);
      !name.empty()) {
    return Status::error(
        "output directory name \"" + text::shownName(name) +
        "\" ends in a dot or a space, which Windows does not keep: " + text::shownName(outputDir));
  }

  // The sources of one dump share what they can (an archive's reader) for
  // the whole run.
  fileops::TrackOpener tracks(fs);
  // The bases' sectors are kept from the digest's pass over Track 1 where
  // reading them again would mean another pass over what comes before them.
  fileops::TrackExcerpts kept;
  const bool keepBases = fileops::TrackExcerpts::worthKeeping(track1Location);
  if (keepBases) wantBases(header, kept);

  // A dump that costs a whole pass to read again is copied while it is
  // hashed, beside the output folder, for a cue/bin output.
  TrackCopies copies(fs, outputDir);
  std::array<platform::File*, 2> copyFiles = {nullptr, nullptr};
  if (outputFormat == OutputFormat::kCueBin) {
    copyFiles[0] = copies.start(0, track1Location);
    copyFiles[1] = copies.start(1, track2Location);
  }
  // The tracks of a solid .7z are decoded on every core into their copies
  // first, and then hashed from there; the stage counts both passes.
  const fileops::TrackToCopy toCopy[2] = {{track1Location, copyFiles[0]},
                                          {track2Location, copyFiles[1]}};
  std::unique_ptr<fileops::SolidArchiveTracks> solid =
      fileops::SolidArchiveTracks::plan(toCopy, fs);
  stages.begin("[1/5] Verifying original retail Japanese Saturn disc (Track 1 & Track 2)...",
               header.OrigTrack1Bytes + header.OrigTrack2Bytes + (solid ? solid->trackBytes() : 0));
  std::array<bool, 2> decoded = {false, false};
  if (solid) {
    Result<std::array<bool, 2>> filled =
        decodeIntoCopies(*solid, {&track1Location, &track2Location}, copies, copyFiles, stages);
    if (!filled.ok()) return filled.status();
    decoded = *filled;
    solid.reset();  // the archive closed
  }
  // A decoded track is hashed from its copy; any other is copied while it is hashed.
  const fileops::TrackLocation track1Source = decoded[0] ? copies.quickestToRead(0, track1Location)
                                                         : track1Location;
  const fileops::TrackLocation track2Source = decoded[1] ? copies.quickestToRead(1, track2Location)
                                                         : track2Location;

  Result<fileops::FileDigest> track1 =
      fileops::sha256Track(track1Source, tracks, keepBases ? &kept : nullptr,
                           decoded[0] ? nullptr : copyFiles[0], &stages);
  if (!track1.ok()) return track1.status();
  if (Status s = copies.finish(0); !s.ok()) return s;
  if (!matches(*track1, header.OrigTrack1Bytes, header.OrigTrack1SHA256)) {
    return Status::error(
        format("Track 1 mismatch!\n  Expected: %" PRId64 " bytes, SHA-256 %s\n  Got     : %" PRId64
               " bytes, SHA-256 %s\nPlease provide the retail Japanese Saturn Track 1.bin.",
               header.OrigTrack1Bytes, header.OrigTrack1SHA256.c_str(), track1->byteCount,
               track1->hexDigest.c_str()) +
        // What the dump's own bytes tell: one more pass, only now the run has failed.
        track1MismatchFindings(copies.quickestToRead(0, track1Location), *track1, header, tracks));
  }
  Result<fileops::FileDigest> track2 = fileops::sha256Track(
      track2Source, tracks, nullptr, decoded[1] ? nullptr : copyFiles[1], &stages);
  if (!track2.ok()) return track2.status();
  if (Status s = copies.finish(1); !s.ok()) return s;
  if (!matches(*track2, header.OrigTrack2Bytes, header.OrigTrack2SHA256)) {
    return Status::error(
        format("Track 2 mismatch!\n  Expected: %" PRId64 " bytes, SHA-256 %s\n  Got     : %" PRId64
               " bytes, SHA-256 %s",
               header.OrigTrack2Bytes, header.OrigTrack2SHA256.c_str(), track2->byteCount,
               track2->hexDigest.c_str()) +
        track2MismatchFindings(copies.quickestToRead(1, track2Location), *track2, header, tracks));
  }

  stages.begin("[2/5] Reading patch streams...");
  Result<DecodedStreams> streams = readPatchStreams(*patch);
  if (!streams.ok()) return streams.status();

  if (outputFormat == OutputFormat::kChd) {
    stages.begin("[3/5] Extracting base Selka files...");
  } else {
    // The copies of the originals are the stage's long work.
    stages.begin("[3/5] Extracting base Selka files & copying tracks to output directory...",
                 header.OrigTrack1Bytes + header.OrigTrack2Bytes);
  }
  Result<BaseData> bases = readBases(track1Location, header, tracks, keepBases ? &kept : nullptr);
  if (!bases.ok()) return bases.status();
  kept = fileops::TrackExcerpts();  // the bases hold their user data now
  Result<SectorPlan> plan = planWrites(header, *streams, *bases);
  if (!plan.ok()) return plan.status();
  if (outputFormat == OutputFormat::kChd) {
    return finishAsChd(track1Location, track2Location, header, *plan, output, *track2, start,
                       tracks, stages);
  }
  return finishAsCueBin(track1Location, track2Location, header, *plan, output, *track2, start,
                        tracks, copies, stages);
}

}  // namespace

Status runPatch(const std::string& patchPath, const std::string& track1Path,
                const std::string& track2Path, const std::string& outDir,
                platform::FileSystem& fs) {
  return runPatch(patchPath, fileops::TrackLocation::wholeFile(track1Path),
                  fileops::TrackLocation::wholeFile(track2Path), outDir, OutputFormat::kCueBin, fs);
}

Status runPatch(const std::string& patchPath, const fileops::TrackLocation& track1Location,
                const fileops::TrackLocation& track2Location, const std::string& outDir,
                OutputFormat outputFormat, platform::FileSystem& fs,
                progress::ProgressLine* stagesGiven) {
  std::optional<progress::ProgressLine> ownStages;
  progress::ProgressLine& stages = stagesGiven != nullptr ? *stagesGiven : ownStages.emplace();
  Result<std::string> absoluteOut = paths::absolute(outDir);
  if (!absoluteOut.ok()) return absoluteOut.status();
  OutputFolder output(fs, *absoluteOut);
  const Status done =
      runStages(patchPath, track1Location, track2Location, output, outputFormat, fs, stages);
  // However the run ended, its last stage line ends before anything follows it.
  stages.end();
  return done.ok() ? done : output.failed(done);
}

}  // namespace patcher::patch
