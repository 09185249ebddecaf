// A program run as a child process whose standard output is read as it
// comes, so that a test can act on it at a chosen line (send it a signal,
// change its files). POSIX only.
#pragma once

#ifndef _WIN32

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace patcher::test_support {

class RunningChild {
 public:
  // Starts `executable` (also its first argument) with `arguments`; its
  // standard input is the test's.
  RunningChild(const std::string& executable, const std::vector<std::string>& arguments);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // Reads standard output until it holds `text` (false: the child closed it first).
  bool waitForOutput(const std::string& text);
  void signal(int number);

  // Everything else it writes, and its exit status (-1 if it did not exit normally).
  ChildResult finish();

 private:
  // False at end of output, and when nothing comes within the children's
  // time limit: then the child is killed and the test fails.
  bool readSome(int fd, std::string& into);

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string stdout_, stderr_;
};

}  // namespace patcher::test_support

#endif
