#include "patcher/frontend/frontend.h"
#include "patcher/platform/console.h"

// On Windows the arguments are taken from the wide command line, not argv,
// so that non-ASCII paths survive whatever the code page.
int main(int argc, char** argv) {
  return patcher::runFrontEnd(patcher::platform::commandLineArguments(argc, argv));
}
