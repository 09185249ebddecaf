// Runs a program as a child process with all three standard streams on
// pipes, for tests that check exact console output and exit statuses.
#pragma once

#include <string>
#include <vector>

namespace patcher::testing {

struct ChildResult {
  int exitCode = -1;  // -1 when the child could not be started or did not exit normally
  std::string stdoutBytes;
  std::string stderrBytes;  // empty with OutputStreams::Merged
};

// Merged puts standard error on the standard output pipe, as a console
// shows them, so that tests see the order in which the two were written.
enum class OutputStreams { Separate, Merged };

// Starts `executable` (also passed as its first argument) with `arguments`,
// feeds it `stdinBytes` and then end of input, and collects both outputs
// until it exits. An empty `workingDirectory` keeps the current one.
// Failures to start the child fail the calling test.
ChildResult runChild(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& stdinBytes = "", const std::string& workingDirectory = "",
                     OutputStreams streams = OutputStreams::Separate);

}  // namespace patcher::testing
