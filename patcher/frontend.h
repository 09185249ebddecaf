// The command-line front end: options, defaults, interactive input, the
// final error line and the wait for Enter.
#pragma once

#include <string>
#include <vector>

namespace patcher {

// Runs the program on its UTF-8 arguments (the first is the program's own
// path as invoked) and returns the process exit status.
int runFrontEnd(const std::vector<std::string>& arguments);

}  // namespace patcher
