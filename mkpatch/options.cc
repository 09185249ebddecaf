#include "mkpatch/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace mkpatch {
namespace {

enum class ValueKind { Text, Base, Level, Switch };

struct OptionDefinition {
  std::string_view name;
  std::string_view help;
  ValueKind kind;
  std::string Options::*text = nullptr;  // Text only
  bool required = false;
};

// In registration order; the usage text sorts them by name.
constexpr std::array<OptionDefinition, 8> kOptionTable{{
    {"track1", "Path to the original Track 1", ValueKind::Text, &Options::track1, true},
    {"track2", "Path to the original Track 2", ValueKind::Text, &Options::track2, true},
    {"modified", "Path to the modified Track 1 the patch must produce", ValueKind::Text,
     &Options::modified, true},
    {"cue", "Path to the cue sheet of the patched disc", ValueKind::Text, &Options::cue, true},
    {"out", "New patch file to write", ValueKind::Text, &Options::out, true},
    {"base", "XOR base NAME=FIRST:COUNT (NAME prg, chr or w; repeatable)", ValueKind::Base},
    {"level", "xz compression preset 0-9 (default 9)", ValueKind::Level},
    {"extreme", "Use the extreme variant of the xz preset", ValueKind::Switch},
}};

const OptionDefinition* findOption(std::string_view name) {
  for (const OptionDefinition& option : kOptionTable) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

ParsedCommandLine failure(std::string message) {
  ParsedCommandLine result;
  result.outcome = ParsedCommandLine::Outcome::Error;
  result.message = std::move(message);
  return result;
}

bool parseInteger(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// NAME=FIRST:COUNT, NAME one of the three base names, FIRST and COUNT
// decimal, COUNT at least 1.
bool parseBase(std::string_view text, BaseOption& base) {
  const size_t equals = text.find('=');
  const size_t colon = text.find(':', equals == std::string_view::npos ? 0 : equals);
  if (equals == std::string_view::npos || colon == std::string_view::npos) return false;
  const std::string_view name = text.substr(0, equals);
  if (name != "prg" && name != "chr" && name != "w") return false;
  base.name = name;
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
    if (text == no) return value = false, true;
  }
  return false;
}

std::string invalidValue(std::string_view value, std::string_view name) {
  return "invalid value \"" + std::string(value) + "\" for flag -" + std::string(name);
}

}  // namespace

ParsedCommandLine parseCommandLine(std::span<const std::string> arguments) {
  ParsedCommandLine result;
  Options& options = result.options;
  size_t next = 0;
  while (next < arguments.size()) {
    const std::string& argument = arguments[next];
    if (argument.size() < 2 || argument[0] != '-') break;  // first positional argument
    ++next;
    const size_t dashes = argument[1] == '-' ? 2 : 1;
    if (argument.size() == dashes && dashes == 2) break;  // "--" ends the options, dropped

    std::string_view name = std::string_view(argument).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure("bad flag syntax: " + argument);
    }
    std::string value;
    bool hasValue = false;
    if (const size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      hasValue = true;
    }

    const OptionDefinition* option = findOption(name);
    if (option == nullptr) {
      if (name == "h" || name == "help") {
        result.outcome = ParsedCommandLine::Outcome::Help;
        return result;
      }
      return failure("flag provided but not defined: -" + std::string(name));
    }
    if (option->kind == ValueKind::Switch) {
      // A switch takes its value only after "=": "-extreme" alone means true.
      bool on = true;
      if (hasValue && !parseSwitch(value, on)) return failure(invalidValue(value, name));
      options.extreme = on;
      continue;
    }
    if (!hasValue) {
      // The next argument is the value, whatever it looks like.
      if (next == arguments.size()) {
        return failure("flag needs an argument: -" + std::string(name));
      }
      value = arguments[next++];
    }
    switch (option->kind) {
      case ValueKind::Text:
        options.*option->text = std::move(value);  // the last one given counts
        break;
      case ValueKind::Base: {
        BaseOption base;
        if (!parseBase(value, base)) return failure(invalidValue(value, name));
        options.bases.push_back(std::move(base));
        break;
      }
      case ValueKind::Level: {
        int64_t level = 0;
        if (!parseInteger(value, level) || level < 0 || level > 9) {
          return failure(invalidValue(value, name));
        }
        options.level = static_cast<int>(level);
        break;
      }
      case ValueKind::Switch:
        break;
    }
  }
  if (next < arguments.size()) return failure("unexpected argument: " + arguments[next]);
  for (const OptionDefinition& option : kOptionTable) {
    if (option.required && (options.*option.text).empty()) {
      return failure("missing required flag: -" + std::string(option.name));
    }
  }
  return result;
}

std::string usageText(const std::string& programName) {
  std::array<const OptionDefinition*, kOptionTable.size()> byName;
  std::transform(kOptionTable.begin(), kOptionTable.end(), byName.begin(),
                 [](const OptionDefinition& option) { return &option; });
  std::sort(byName.begin(), byName.end(),
            [](const OptionDefinition* a, const OptionDefinition* b) { return a->name < b->name; });

  std::string text = "Usage of " + programName + ":\n";
  for (const OptionDefinition* option : byName) {
    text += "  -";
    text += option->name;
    switch (option->kind) {
      case ValueKind::Text: text += " string"; break;
      case ValueKind::Base: text += " NAME=FIRST:COUNT"; break;
      case ValueKind::Level: text += " int"; break;
      case ValueKind::Switch: break;
    }
    text += "\n    \t";
    text += option->help;
    text += '\n';
  }
  return text;
}

}  // namespace mkpatch
