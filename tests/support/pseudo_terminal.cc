/*
 * Forks a child onto a new pseudo-terminal, collects what it writes until its side closes, then
 * reaps it for the exit code. Running a program is the same with a body that calls execv, and the
 * Ctrl+C helper is a callback for the reading loop.
 */
#ifndef _WIN32

#include "tests/support/pseudo_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tests/support/child_process.h"

namespace patcher::test_support {

TerminalRun runOnTerminal(const std::function<int()>& body, int columns,
                          const std::function<std::string(const std::string&)>& typeInto) {
  TerminalRun run;
  struct winsize size {};
  size.ws_row = 50;
  size.ws_col = static_cast<unsigned short>(columns);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  // _exit ends the fork without the test process's exit handlers or a second flush of its copied
  // stdio buffers.
  if (pid == 0) _exit(body());
  const int limitMs = static_cast<int>(kChildTimeLimit.count() * 1000);
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    // The limit applies to each wait for output and starts again with every piece.
    if (poll(&ready, 1, limitMs) <= 0) {
      ADD_FAILURE() << "the child is still running after the time limit";
      kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child's side is closed
    run.output.append(buffer, static_cast<size_t>(n));
    if (!typeInto) continue;
    // The callback gets the whole output so far, so text split between two reads is still found.
    const std::string typed = typeInto(run.output);
    if (!typed.empty() && write(terminal, typed.data(), typed.size()) < 0) {
      ADD_FAILURE() << "cannot type into the terminal";
    }
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal, such as the SIGKILL above, gives -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TerminalRun runProgramOnTerminal(const std::string& executable,
                                 const std::vector<std::string>& arguments, int columns,
                                 const std::function<std::string(const std::string&)>& typeInto) {
  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // execv needs a null pointer after the last argument.
  argv.push_back(nullptr);
  return runOnTerminal(
      [&] {
        execv(executable.c_str(), argv.data());
        // Reached only when execv fails, since on success it does not return.
        return 127;
      },
      columns, typeInto);
}

std::function<std::string(const std::string&)> ctrlCOnceStageShowsProgress(std::string stage,
                                                                           bool& typed) {
  return [stage = std::move(stage), &typed](const std::string& output) -> std::string {
    const size_t at = output.find(stage);
    // The search for '%' starts at the stage, so a share shown by an earlier stage does not count.
    // `typed` is held by reference and must outlive the returned function.
    if (typed || at == std::string::npos || output.find('%', at) == std::string::npos) return "";
    typed = true;
    return "\x03";
  };
}

}  // namespace patcher::test_support

#endif  // _WIN32
