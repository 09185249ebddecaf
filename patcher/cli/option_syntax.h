// The command-line syntax that patcher and mkpatch share: options with one
// or two dashes, the value after "=" or as the next argument (a switch takes
// one only after "="), "--" or the first argument that is not an option
// ending the options, and -h / -help asking for the usage text. The programs
// give the table of their options and give the values their meaning.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace patcher::cli {

// How a defined option takes its value.
enum class ValueForm {
  kRequired,  // after "=", else the next argument, whatever it looks like
  kSwitch,    // only after "="; given alone, it has no value
};

struct OptionSyntax {
  std::string_view name;
  ValueForm form;
  std::string_view valueName;  // shown after the name in the usage text; empty for none
  std::string_view help;
};

struct GivenOption {
  const OptionSyntax* option;        // the table entry
  std::optional<std::string> value;  // empty only for a switch given without "="
};

// What a command line asks for, for the scanner and for each program's parser.
enum class Outcome {
  kRun,    // the options were read; go on with the run
  kHelp,   // -h or -help (when not in the table): the usage text, exit status 0
  kError,  // `message` as a line, then the usage text, exit status 2
};

struct ScannedCommandLine {
  using Outcome = cli::Outcome;
  Outcome outcome = Outcome::kRun;
  std::vector<GivenOption> given;       // in the order given, up to where reading stopped
  std::vector<std::string> positional;  // kRun: what follows the options
  std::string message;                  // kError: the line to print before the usage text
};

// What a program's parser makes of its command line.
template <typename Options>
struct ParsedCommandLine {
  using Outcome = cli::Outcome;
  Outcome outcome = Outcome::kRun;
  Options options;
  std::string message;  // kError only, without the newline
};

// Reads the options at the front of `arguments` (which follow the program's
// own path). Stops at the first fault: "bad flag syntax: ARG", "flag provided
// but not defined: -NAME", "flag needs an argument: -NAME". Prints nothing.
ScannedCommandLine scanCommandLine(std::span<const std::string> arguments,
                                   std::span<const OptionSyntax> table);

// "Usage of PROGRAM:\n", then for each option in ascending name order
// "  -NAME VALUENAME\n    \tHELP\n" (no blank and value name when it has none).
std::string usageText(const std::string& programName, std::span<const OptionSyntax> table);

}  // namespace patcher::cli
