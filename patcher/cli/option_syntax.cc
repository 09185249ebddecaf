/*
 * Splits a command line into options and positional arguments against a table, and formats such a
 * table as usage text. The scanner walks the arguments once from the front, looks each name up,
 * and either records the option with its value or stops with an outcome and message. Recorded
 * options point into the caller's table, so the table must outlive the result.
 */
#include "patcher/cli/option_syntax.h"

#include <algorithm>

namespace patcher::cli {
namespace {

const OptionSyntax* findOption(std::span<const OptionSyntax> table, std::string_view name) {
  for (const OptionSyntax& option : table) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

}  // namespace

ScannedCommandLine scanCommandLine(std::span<const std::string> arguments,
                                   std::span<const OptionSyntax> table) {
  ScannedCommandLine result;
  auto stop = [&result](Outcome outcome, std::string message) {
    result.outcome = outcome;
    result.message = std::move(message);
    // The lambda holds result by reference, so without std::move the return would copy it.
    return std::move(result);
  };
  size_t next = 0;
  while (next < arguments.size()) {
    const std::string& argument = arguments[next];
    // A lone "-" is too short to be an option, so it counts as positional and stays in the list.
    if (argument.size() < 2 || argument[0] != '-') break;  // first positional argument
    ++next;
    const size_t dashes = argument[1] == '-' ? 2 : 1;
    if (argument.size() == dashes && dashes == 2) break;  // "--" ends the options, dropped

    std::string_view name = std::string_view(argument).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return stop(Outcome::kError, "bad flag syntax: " + argument);
    }
    std::optional<std::string> value;
    // Splits at the first "=" only: "-a=b=c" gives name "a" and value "b=c", and "-a=" gives an
    // empty value, which still counts as given.
    if (const size_t equals = name.find('='); equals != std::string_view::npos) {
      value = std::string(name.substr(equals + 1));
      name = name.substr(0, equals);
    }

    const OptionSyntax* option = findOption(table, name);
    if (option == nullptr) {
      if (name == "h" || name == "help") return stop(Outcome::kHelp, {});
      return stop(Outcome::kError, "flag provided but not defined: -" + std::string(name));
    }
    if (!value && option->form == ValueForm::kRequired) {
      if (next == arguments.size()) {
        return stop(Outcome::kError, "flag needs an argument: -" + std::string(name));
      }
      // Taken unseen, so "-o -v" makes "-v" the value of an o that requires one.
      value = arguments[next++];
    }
    result.given.push_back({option, std::move(value)});
  }
  result.positional.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  return result;
}

std::string usageText(const std::string& programName, std::span<const OptionSyntax> table) {
  std::vector<const OptionSyntax*> byName;
  for (const OptionSyntax& option : table) byName.push_back(&option);
  std::sort(byName.begin(), byName.end(),
            [](const OptionSyntax* a, const OptionSyntax* b) { return a->name < b->name; });

  std::string text = "Usage of " + programName + ":\n";
  for (const OptionSyntax* option : byName) {
    text += "  -";
    text += option->name;
    if (!option->valueName.empty()) {
      text += ' ';
      text += option->valueName;
    }
    text += "\n    \t";
    text += option->help;
    text += '\n';
  }
  return text;
}

}  // namespace patcher::cli
