// The four command-line options, their parser and the usage text. The
// parser's texts and rules are fixed: users and scripts see them.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace patcher {

// Every option is text, empty by default; an empty value counts as not given.
struct Options {
  std::string track1;
  std::string track2;
  std::string out;
  std::string patch;
  // What follows the options: from "--" or the first argument that is not an option.
  std::vector<std::string> positional;
};

struct ParsedCommandLine {
  enum class Outcome {
    Run,    // options parsed; go on with the run
    Help,   // -h or -help: print the usage text, exit status 0
    Error,  // print `message` as a line, then the usage text, exit status 2
  };
  Outcome outcome = Outcome::Run;
  Options options;
  std::string message;  // Error only, without the newline
};

// Parses the arguments that follow the program's own path. Prints nothing.
ParsedCommandLine parseCommandLine(std::span<const std::string> arguments);

// "Usage of PROGRAM:\n" and one entry per option, in ascending name order.
std::string usageText(const std::string& programName);

}  // namespace patcher
