// A run stopped from outside (Ctrl+C, a termination request) ends as an
// ordinary error, so that every clean-up on the way out runs.
#pragma once

#include "patcher/status/status.h"

namespace mkpatch {

// Ok, or platform::interruptedError() once platform::catchInterrupts has seen a request.
// Long loops call it between steps, from any thread.
patcher::Status checkInterruption();

}  // namespace mkpatch
