// Requests to stop the program from outside (Ctrl+C, a termination signal,
// a closing console) turned into a flag that long work looks at between
// steps, so that a run stops where it can still clean up after itself.
#pragma once

#include "patcher/status/status.h"

namespace patcher::platform {

// From now on SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl+C,
// Ctrl+Break, close, log-off and shut-down events) only set the flag. A
// blocking read or write is resumed, not failed, when one arrives. On
// Windows the close, log-off and shut-down events keep the system from
// ending the process for as long as it allows, so that the program can
// finish its clean-up and exit on its own.
void catchInterrupts();

// From now on such a request does what it did before catchInterrupts (ends
// the program), as where the program only waits for the player. The flag
// stays as it is.
void stopCatchingInterrupts();

// Whether such a request has arrived since catchInterrupts. Safe from any thread.
bool interruptRequested();

// "interrupted", of kind ErrorKind::kInterrupted: what work stopped by such
// a request returns.
inline Status interruptedError() { return Status::error("interrupted", ErrorKind::kInterrupted); }

}  // namespace patcher::platform
