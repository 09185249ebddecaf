// The entry point both programs share: the command line parsed by the
// program's own parser, the usage text for -h (exit status 0), the fault's
// line and the usage text for a bad command line (exit status 2), and
// otherwise the run, which gives the exit status.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "patcher/cli/option_syntax.h"

namespace patcher::cli {

// A command line that asks for no run: prints the usage text on standard
// error (after the message's line for kError) and gives the exit status,
// 0 for kHelp and 2 for kError. Not called for kRun.
int finishWithoutRun(Outcome outcome, const std::string& message, const std::string& usage);

// `arguments` begins with the program's own path as invoked, the name the
// usage text shows (`fallbackName` when there is none). `parse` and `usage`
// are the program's; `run` takes the parsed options and returns the exit
// status.
template <typename Options, typename Run>
int runCommandLine(std::span<const std::string> arguments, std::string_view fallbackName,
                   ParsedCommandLine<Options> (*parse)(std::span<const std::string>),
                   std::string (*usage)(const std::string&), Run&& run) {
  const std::string programName = arguments.empty() ? std::string(fallbackName) : arguments.front();
  ParsedCommandLine<Options> parsed = parse(arguments.empty() ? arguments : arguments.subspan(1));
  if (parsed.outcome != Outcome::kRun) {
    return finishWithoutRun(parsed.outcome, parsed.message, usage(programName));
  }
  return std::forward<Run>(run)(parsed.options);
}

}  // namespace patcher::cli
