// The run of the program: options, defaults, the track paths (from the
// options or interactive input), the patch run, the final error line, the
// wait for Enter and the exit status.
#pragma once

#include <string>
#include <vector>

#include "patcher/frontend/track_discovery.h"
#include "patcher/patch/pipeline.h"

namespace patcher {

inline constexpr const char* DefaultPatchName = "halvern_brisklow_r5.imgpatch";
inline constexpr const char* DefaultOutputName = "halvern_brisklow_r5_disc";

// The output for -format's value ("cue", "chd", or empty when not given):
// as asked, else a CHD for a dump that is a CHD (the player keeps CHDs) and
// cue/bin for the others.
patch::OutputFormat outputFormat(const std::string& formatOption,
                                 fileops::TrackLocation::Kind dumpTrack1);

// The folder of the running executable; "." when the system does not say.
std::string programFolder();

// A non-empty -patch as given; else the patch beside the program, else the
// bare name if it exists in the current directory, else the one beside the
// program (whose absence the patch run reports).
std::string resolvePatchPath(const std::string& patchOption, const std::string& programFolder);

// Runs the program on its UTF-8 arguments (the first is the program's own
// path as invoked) and returns the process exit status: 0 success or help,
// 1 failed run, 2 bad command line.
int runFrontEnd(const std::vector<std::string>& arguments);

}  // namespace patcher
