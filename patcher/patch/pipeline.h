// The whole patch run: open and check the patch, verify the originals, decode
// the streams, build the output directory and verify the rebuilt track.
#pragma once

#include <string>

#include "patcher/fileops/track_source.h"
#include "patcher/platform/file_system.h"
#include "patcher/progress/progress_line.h"
#include "patcher/status/status.h"

namespace patcher::patch {

// What the output folder gets: disc.cue, Track1.bin and Track2.bin, or one
// disc.chd.
enum class OutputFormat { kCueBin, kChd };

// The whole run: open and check the patch, verify the originals, build the
// output directory. Prints its stage lines and summary on standard output,
// each stage line with its progress while its work goes on where that is a
// console (progress/progress_line.h).
Status runPatch(const std::string& patchPath, const std::string& track1Path,
                const std::string& track2Path, const std::string& outDir,
                platform::FileSystem& fs = platform::systemFileSystem());
// The same with each track wherever its bytes are and however they are held
// (fileops::TrackLocation: a file, a range of one, a CHD's track, an ECM
// file's data, a rip's sectors or audio, any of the first ones inside an
// archive's member). The folder checks use the folder of the file that holds
// each track. Every file of the run, read or written, goes through `fs`.
// The stage lines go through `stages` when given (every one ended when the
// run returns), else through a ProgressLine of its own on standard output.
Status runPatch(const std::string& patchPath, const fileops::TrackLocation& track1,
                const fileops::TrackLocation& track2, const std::string& outDir,
                OutputFormat format = OutputFormat::kCueBin,
                platform::FileSystem& fs = platform::systemFileSystem(),
                progress::ProgressLine* stages = nullptr);

}  // namespace patcher::patch
