/*
 * Maps an outcome that needs no run to its exit status, writing the usage text, and for errors the
 * message first, to standard error.
 */
#include "patcher/cli/command_line.h"

#include "patcher/platform/console.h"

namespace patcher::cli {

int finishWithoutRun(Outcome outcome, const std::string& message, const std::string& usage) {
  switch (outcome) {
    case Outcome::kHelp: platform::writeStderr(usage); return 0;
    case Outcome::kError: platform::writeStderr(message + "\n" + usage); return 2;
    case Outcome::kRun: break;
  }
  return 0;
}

}  // namespace patcher::cli
