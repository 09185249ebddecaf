// Runs a program as a child process with all three standard streams on
// pipes, for tests that check exact console output and exit statuses.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace patcher::test_support {

struct ChildResult {
  int exitCode = -1;    // -1 when the child could not be started or did not exit normally
  bool killed = false;  // it was still running at the time limit, and was killed
  std::string stdoutBytes;
  std::string stderrBytes;  // empty with OutputStreams::Merged
};

// Merged puts standard error on the standard output pipe, as a console
// shows them, so that tests see the order in which the two were written.
enum class OutputStreams { Separate, Merged };

// Long enough for any child of the tests under the sanitizers or Wine; it
// only keeps a child that hangs from hanging the test binary.
inline constexpr std::chrono::seconds kChildTimeLimit{600};

// Starts `executable` (also passed as its first argument) with `arguments`,
// feeds it `stdinBytes` and then end of input, and collects both outputs
// until it exits. An empty `workingDirectory` keeps the current one.
// A child still running after `timeLimit` is killed, which fails the
// calling test; so do failures to start the child.
ChildResult runChild(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& stdinBytes = "", const std::string& workingDirectory = "",
                     OutputStreams streams = OutputStreams::Separate,
                     std::chrono::seconds timeLimit = kChildTimeLimit);

}  // namespace patcher::test_support
