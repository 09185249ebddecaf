/*
 * Writes a usage heading naming the first argument to stderr and returns 0.
 */
#include "patcher/frontend.h"

#include "patcher/platform/console.h"

namespace patcher {

int runFrontEnd(const std::vector<std::string>& arguments) {
  // front() needs at least one argument; on an empty vector it is undefined behaviour.
  platform::writeStderr("Usage of " + arguments.front() + ":\n");
  return 0;
}

}  // namespace patcher
