/*
 * Starts a program with its standard output and error on two pipes and gathers each in its own
 * string. Waiting for a text and finishing share one bounded read, so what the wait has read is
 * still in the final result. finish() reads both pipes to their end and then reaps the child.
 */
#include "tests/support/running_child.h"

#ifndef _WIN32

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace patcher::test_support {

RunningChild::RunningChild(const std::string& executable,
                           const std::vector<std::string>& arguments) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Once copied to 1 and 2, the pipes' own descriptors must not stay open in the program.
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  // The parent has to give up the write ends, or its reads would never see the end of the output.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

RunningChild::~RunningChild() {
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool RunningChild::waitForOutput(const std::string& text) {
  // Text that came with an earlier read counts at once, without another read.
  while (stdout_.find(text) == std::string::npos) {
    if (!readSome(out_, stdout_)) return false;
  }
  return true;
}

void RunningChild::signal(int number) { kill(pid_, number); }

ChildResult RunningChild::finish() {
  while (readSome(out_, stdout_)) {
  }
  while (readSome(err_, stderr_)) {
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  ChildResult result;
  // A child killed by a signal, also one sent through signal(), gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.stdoutBytes = stdout_;
  result.stderrBytes = stderr_;
  return result;
}

bool RunningChild::readSome(int fd, std::string& into) {
  pollfd ready{fd, POLLIN, 0};
  const int limitMs = static_cast<int>(kChildTimeLimit.count() * 1000);
  if (poll(&ready, 1, limitMs) <= 0) {
    ADD_FAILURE() << "child still running after the time limit";
    kill(pid_, SIGKILL);
    return false;
  }
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace patcher::test_support

#endif
