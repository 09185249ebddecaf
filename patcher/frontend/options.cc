#include "patcher/frontend/options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace patcher {
namespace {

struct OptionDefinition {
  std::string_view name;
  std::string_view help;
  std::string Options::*value;
};

// In registration order; the usage text sorts them by name.
constexpr std::array<OptionDefinition, 4> kOptionTable{{
    {"track1", "Path to retail Japanese Track 1.bin", &Options::track1},
    {"track2", "Path to retail Japanese Track 2.bin", &Options::track2},
    {"out", "New output directory for disc.cue, Track1.bin, Track2.bin", &Options::out},
    {"patch", "Path to halvern_brisklow_r5.imgpatch", &Options::patch},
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

}  // namespace

ParsedCommandLine parseCommandLine(std::span<const std::string> arguments) {
  ParsedCommandLine result;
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
    if (!hasValue) {
      // The next argument is the value, whatever it looks like.
      if (next == arguments.size()) {
        return failure("flag needs an argument: -" + std::string(name));
      }
      value = arguments[next++];
    }
    result.options.*option->value = std::move(value);  // the last one given counts
  }
  result.options.positional.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next),
                                   arguments.end());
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
    text += " string\n    \t";
    text += option->help;
    text += '\n';
  }
  return text;
}

}  // namespace patcher
