// mkpatch: makes a patch that patcher applies to the original tracks to
// give exactly the modified Track 1.
#include "mkpatch/make_patch.h"
#include "mkpatch/options.h"
#include "patcher/cli/command_line.h"
#include "patcher/platform/console.h"
#include "patcher/platform/interrupt.h"

namespace {

// The run after a command line that asks for one: its error is the one line.
int runAndReport(const mkpatch::Options& options) {
  // Ctrl+C and termination requests end the run through its own error path,
  // which removes what it has written.
  patcher::platform::catchInterrupts();
  const patcher::Status result = mkpatch::runMakePatch(options);
  if (!result.ok()) {
    patcher::platform::writeStderr("ERROR: " + result.message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

// On Windows the arguments come from the wide command line, not argv, so
// that non-ASCII paths survive whatever the code page.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments = patcher::platform::commandLineArguments(argc, argv);
  return patcher::cli::runCommandLine(std::span(arguments), "mkpatch", mkpatch::parseCommandLine,
                                      mkpatch::usageText, runAndReport);
}
