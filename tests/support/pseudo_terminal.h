// Running something with a pseudo-terminal as its console (POSIX only): for
// tests of what a player sees in a terminal, where the programs show
// progress that they leave out of a file or a pipe.
#pragma once

#ifndef _WIN32

#include <functional>
#include <string>
#include <vector>

namespace patcher::test_support {

struct TerminalRun {
  int exitCode = -1;   // -1 when the child did not exit normally
  std::string output;  // every byte the terminal got, as the terminal got it
};

// Runs `body` in a child process (a fork of the test) whose standard input,
// output and error are a new pseudo-terminal `columns` wide, in its default
// mode (line feeds go out as CR LF, typed control characters are echoed as
// "^C" and the like); the child exits with body's result. `typeInto`, when
// given, sees the output so far after each piece of it and returns what to
// type into the terminal then (usually nothing; "\x03" is Ctrl+C). A child
// still running after the children's time limit is killed, which fails the test.
TerminalRun runOnTerminal(const std::function<int()>& body, int columns,
                          const std::function<std::string(const std::string&)>& typeInto = {});

// The same for a program: `executable` (also its first argument) with `arguments`.
TerminalRun runProgramOnTerminal(
    const std::string& executable, const std::vector<std::string>& arguments, int columns,
    const std::function<std::string(const std::string&)>& typeInto = {});

// A `typeInto` that types Ctrl+C once, as soon as the stage line beginning
// `stage` (for example "[3/5]") shows a share ("%"), and sets `typed` then.
std::function<std::string(const std::string&)> ctrlCOnceStageShowsProgress(std::string stage,
                                                                           bool& typed);

}  // namespace patcher::test_support

#endif  // _WIN32
