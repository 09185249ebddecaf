/*
 * Turns the command line into an Options value, or into an error message or a help request. A
 * shared scanner splits the arguments against one option table; parseCommandLine then converts the
 * scanned values one by one with small strict parsers and finally checks that the required texts
 * are there. The table and the list of text members are tied by position: the first entries of one
 * must match the other in order, because both storing a text and naming a missing one go by index.
 */
#include "mkpatch/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "patcher/cli/option_syntax.h"
#include "patcher/patch/patch_format.h"

namespace mkpatch {
namespace {

using patcher::cli::ValueForm;
using patcher::patch::kPatchBases;

// In registration order; the usage text sorts them by name.
constexpr std::array<patcher::cli::OptionSyntax, 8> kOptionSyntax{{
    {"track1", ValueForm::kRequired, "string", "Path to the original Track 1"},
    {"track2", ValueForm::kRequired, "string", "Path to the original Track 2"},
    {"modified", ValueForm::kRequired, "string",
     "Path to the modified Track 1 the patch must produce"},
    {"cue", ValueForm::kRequired, "string", "Path to the cue sheet of the patched disc"},
    {"out", ValueForm::kRequired, "string", "New patch file to write"},
    {"base", ValueForm::kRequired, "NAME=FIRST:COUNT",
     "XOR base NAME=FIRST:COUNT (NAME prg, chr or w; repeatable)"},
    {"level", ValueForm::kRequired, "int", "xz compression preset 0-9 (default 9)"},
    {"extreme", ValueForm::kSwitch, "", "Use the extreme variant of the xz preset"},
}};
// The -base entry's text names the patch format's bases; a new base is named there too.
static_assert(kPatchBases.size() == 3 && kPatchBases[0].name == "prg" &&
              kPatchBases[1].name == "chr" && kPatchBases[2].name == "w");
// The required text options, in the order of kOptionSyntax's first entries.
constexpr std::array<std::string Options::*, 5> kTextValues{
    &Options::track1, &Options::track2, &Options::modified, &Options::cue, &Options::out};

// Builds a fresh result, so options read before the error are dropped and the caller gets only the
// outcome and the message.
ParsedCommandLine failure(std::string message) {
  ParsedCommandLine result;
  result.outcome = patcher::cli::Outcome::kError;
  result.message = std::move(message);
  return result;
}

// Accepts a whole decimal number, with a leading minus but no plus sign or spaces. A number too
// big for 64 bits gives an error, and the end check refuses trailing text: "12x" would otherwise
// pass as 12.
bool parseInteger(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// NAME=FIRST:COUNT, NAME one of kPatchBases' names, FIRST and COUNT
// decimal, COUNT at least 1.
bool parseBase(std::string_view text, BaseOption& base) {
  const size_t equals = text.find('=');
  const size_t colon = text.find(':', equals == std::string_view::npos ? 0 : equals);
  if (equals == std::string_view::npos || colon == std::string_view::npos) return false;
  const std::string_view name = text.substr(0, equals);
  if (patcher::patch::baseIndexOf(name) == patcher::patch::kNoBase) return false;
  base.name = name;
  // For "prg=16:200" the text between the signs gives First 16 and the rest gives Count 200. On
  // false, base may be partly filled, so the caller must discard it.
  return parseInteger(text.substr(equals + 1, colon - equals - 1), base.run.First) &&
         parseInteger(text.substr(colon + 1), base.run.Count) && base.run.First >= 0 &&
         base.run.Count >= 1;
}

// The spellings of a switch's value, as in patcher's option syntax family.
bool parseSwitch(std::string_view text, bool& value) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return value = true, true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    // The comma makes this return true for "recognised" while storing false; returning the
    // assignment itself would report a valid "false" as a bad value.
    if (text == no) return value = false, true;
  }
  return false;
}

std::string invalidValue(std::string_view value, std::string_view name) {
  return "invalid value \"" + std::string(value) + "\" for flag -" + std::string(name);
}

}  // namespace

ParsedCommandLine parseCommandLine(std::span<const std::string> arguments) {
  patcher::cli::ScannedCommandLine scanned =
      patcher::cli::scanCommandLine(arguments, kOptionSyntax);
  ParsedCommandLine result;
  Options& options = result.options;
  // The values read before the scan stopped are judged first, in order, so
  // that the first fault on the command line is the one reported.
  for (patcher::cli::GivenOption& given : scanned.given) {
    const std::string_view name = given.option->name;
    // The scanner's option pointer points into kOptionSyntax, so the difference is the entry's
    // index; 0 to 4 are the text options.
    const size_t index = static_cast<size_t>(given.option - kOptionSyntax.data());
    if (index < kTextValues.size()) {
      options.*kTextValues[index] = std::move(*given.value);  // the last one given counts
    } else if (name == "base") {
      BaseOption base;
      if (!parseBase(*given.value, base)) return failure(invalidValue(*given.value, name));
      options.bases.push_back(std::move(base));
    } else if (name == "level") {
      int64_t level = 0;
      // The range is checked on the 64-bit value, before the cast to int could cut it.
      if (!parseInteger(*given.value, level) || level < 0 || level > 9) {
        return failure(invalidValue(*given.value, name));
      }
      options.level = static_cast<int>(level);
    } else if (name == "extreme") {
      // A bare -extreme means on; a value is needed only to say otherwise, as in -extreme=false,
      // and a later one overrides an earlier one.
      bool on = true;
      if (given.value && !parseSwitch(*given.value, on)) {
        return failure(invalidValue(*given.value, name));
      }
      options.extreme = on;
    }
  }
  if (scanned.outcome == patcher::cli::Outcome::kError) return failure(std::move(scanned.message));
  // Help is answered before the checks below, so it works without the required options. A bad
  // value read ahead of it still wins, since the loop has already returned.
  if (scanned.outcome == patcher::cli::Outcome::kHelp) {
    result.outcome = patcher::cli::Outcome::kHelp;
    return result;
  }
  if (!scanned.positional.empty()) {
    return failure("unexpected argument: " + scanned.positional.front());
  }
  // An empty text counts as missing, so "-cue=" is refused like no -cue at all. Bases are not
  // required here and may stay empty.
  for (size_t i = 0; i < kTextValues.size(); ++i) {
    if ((options.*kTextValues[i]).empty()) {
      return failure("missing required flag: -" + std::string(kOptionSyntax[i].name));
    }
  }
  return result;
}

std::string usageText(const std::string& programName) {
  return patcher::cli::usageText(programName, kOptionSyntax);
}

}  // namespace mkpatch
