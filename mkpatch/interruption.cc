/*
 * Turns a pending interrupt request into an error that callers return like any other.
 */
#include "mkpatch/interruption.h"

#include "patcher/platform/interrupt.h"

namespace mkpatch {

patcher::Status checkInterruption() {
  if (patcher::platform::interruptRequested()) return patcher::platform::interruptedError();
  return patcher::Status();
}

}  // namespace mkpatch
