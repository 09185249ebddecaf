// mkpatch: makes a patch that patcher applies to the original tracks to
// give exactly the modified Track 1.
#include "mkpatch/make_patch.h"
#include "mkpatch/options.h"
#include "patcher/platform/console.h"

namespace {

int runMkpatch(const std::vector<std::string>& arguments) {
  namespace platform = patcher::platform;
  const std::string programName = arguments.empty() ? "mkpatch" : arguments.front();
  const std::span<const std::string> optionArguments =
      arguments.empty() ? std::span<const std::string>() : std::span(arguments).subspan(1);

  const mkpatch::ParsedCommandLine commandLine = mkpatch::parseCommandLine(optionArguments);
  switch (commandLine.outcome) {
    case mkpatch::ParsedCommandLine::Outcome::Help:
      platform::writeStderr(mkpatch::usageText(programName));
      return 0;
    case mkpatch::ParsedCommandLine::Outcome::Error:
      platform::writeStderr(commandLine.message + "\n" + mkpatch::usageText(programName));
      return 2;
    case mkpatch::ParsedCommandLine::Outcome::Run:
      break;
  }
  const patcher::Status result = mkpatch::runMakePatch(commandLine.options);
  if (!result.ok()) {
    platform::writeStderr("ERROR: " + result.message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

// On Windows the arguments come from the wide command line, not argv, so
// that non-ASCII paths survive whatever the code page.
int main(int argc, char** argv) {
  return runMkpatch(patcher::platform::commandLineArguments(argc, argv));
}
