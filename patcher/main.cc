#include "patcher/frontend.h"
#include "patcher/platform/console.h"

#ifdef _WIN32
// Built with -municode: the arguments are taken from the wide command line.
int wmain(int, wchar_t**) {
  return patcher::runFrontEnd(patcher::platform::commandLineArguments(0, nullptr));
}
#else
int main(int argc, char** argv) {
  return patcher::runFrontEnd(patcher::platform::commandLineArguments(argc, argv));
}
#endif
