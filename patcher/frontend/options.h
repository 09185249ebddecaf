// The five command-line options, their parser and the usage text. The
// parser's texts and rules are fixed: users and scripts see them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "patcher/cli/option_syntax.h"

namespace patcher {

// Every option is text, empty by default; an empty value counts as not given.
struct Options {
  std::string track1;
  std::string track2;
  std::string out;
  std::string patch;
  // What follows the options: from "--" or the first argument that is not an option.
  std::vector<std::string> positional;
  // "cue", "chd" or empty (the parser refuses anything else).
  std::string format;
};

using ParsedCommandLine = cli::ParsedCommandLine<Options>;

// Parses the arguments that follow the program's own path. Prints nothing.
ParsedCommandLine parseCommandLine(std::span<const std::string> arguments);

// "Usage of PROGRAM:\n" and one entry per option, in ascending name order.
std::string usageText(const std::string& programName);

}  // namespace patcher
