// mkpatch's command line: the options, their parser and the usage text. The
// syntax is patcher's (one or two dashes, the value after "=" or as the next
// argument), with three additions: -base may be given several times,
// -level takes a number and -extreme is a switch.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/cli/option_syntax.h"
#include "patcher/patch/patch_format.h"

namespace mkpatch {

// A -base NAME=FIRST:COUNT: sectors FIRST .. FIRST+COUNT-1 of the original
// Track 1 are the XOR base called NAME.
struct BaseOption {
  std::string name;  // one of kPatchBases' names
  patcher::patch::SectorRun run;
  bool operator==(const BaseOption&) const = default;
};

inline constexpr int kDefaultLevel = 9;

struct Options {
  std::string track1;             // the original Track 1
  std::string track2;             // the original Track 2
  std::string modified;           // the Track 1 the patch must produce
  std::string cue;                // the cue sheet the patch carries
  std::string out;                // the new patch file
  std::vector<BaseOption> bases;  // in the order given
  int level = kDefaultLevel;      // xz preset, 0 to 9
  bool extreme = false;           // xz's extreme variant of the preset
  bool operator==(const Options&) const = default;
};

// Run only when every required option was given and well-formed.
using ParsedCommandLine = patcher::cli::ParsedCommandLine<Options>;

// Parses the arguments that follow the program's own path. Prints nothing.
// Only the form of each value is checked here; whether a base fits the
// original, or a name is used twice, is the run's business.
ParsedCommandLine parseCommandLine(std::span<const std::string> arguments);

// "Usage of PROGRAM:\n" and one entry per option, in ascending name order.
std::string usageText(const std::string& programName);

}  // namespace mkpatch
