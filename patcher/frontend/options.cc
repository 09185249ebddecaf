/*
 * Turns the scanner's generic result into an Options value and checks the one option with a fixed
 * set of values. Two parallel tables drive it: one describes each option to the scanner and the
 * usage text, the other says which Options field receives the value, so a new option needs an
 * entry at the same position in both.
 */
#include "patcher/frontend/options.h"

#include <array>

#include "patcher/cli/option_syntax.h"

namespace patcher {
namespace {

using cli::ValueForm;

// In registration order; the usage text sorts them by name.
constexpr std::array<cli::OptionSyntax, 5> kOptionSyntax{{
    {"track1", ValueForm::kRequired, "string", "Path to retail Japanese Track 1.bin"},
    {"track2", ValueForm::kRequired, "string", "Path to retail Japanese Track 2.bin"},
    {"out", ValueForm::kRequired, "string",
     "New output directory for disc.cue, Track1.bin, Track2.bin"},
    {"patch", ValueForm::kRequired, "string", "Path to halvern_brisklow_r5.imgpatch"},
    {"format", ValueForm::kRequired, "string",
     "Output: cue (disc.cue, Track1.bin, Track2.bin) or chd (disc.chd); default cue, chd for a CHD dump"},
}};
// Where each option's value goes, in the order of kOptionSyntax.
constexpr std::array<std::string Options::*, kOptionSyntax.size()> kOptionValues{
    &Options::track1, &Options::track2, &Options::out, &Options::patch, &Options::format};

}  // namespace

ParsedCommandLine parseCommandLine(std::span<const std::string> arguments) {
  cli::ScannedCommandLine scanned = cli::scanCommandLine(arguments, kOptionSyntax);
  ParsedCommandLine result;
  result.outcome = scanned.outcome;
  // Any outcome but a run passes on the scanner's message and leaves the options at their
  // defaults.
  if (scanned.outcome != cli::Outcome::kRun) {
    result.message = std::move(scanned.message);
    return result;
  }
  for (cli::GivenOption& given : scanned.given) {
    // The scanner's pointer into kOptionSyntax gives the position by subtraction: for -out it is
    // 2, which selects &Options::out.
    const size_t index = static_cast<size_t>(given.option - kOptionSyntax.data());
    result.options.*kOptionValues[index] = std::move(*given.value);  // the last one given counts
  }
  result.options.positional = std::move(scanned.positional);
  const std::string& format = result.options.format;
  // Checked after the loop, so only the last -format is judged: "cue" given after a bad value
  // passes. The match is case-sensitive.
  if (!format.empty() && format != "cue" && format != "chd") {
    result.outcome = cli::Outcome::kError;
    result.message = "invalid value \"" + format + "\" for flag -format: must be cue or chd";
  }
  return result;
}

std::string usageText(const std::string& programName) {
  return cli::usageText(programName, kOptionSyntax);
}

}  // namespace patcher
