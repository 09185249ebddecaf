// The web build has no signals: the page stops a run by ending the worker
// that runs the program, and then removes what the run wrote itself.
#include "patcher/platform/interrupt.h"

namespace patcher::platform {

void catchInterrupts() {}

void stopCatchingInterrupts() {}

bool interruptRequested() { return false; }

}  // namespace patcher::platform
