#include <windows.h>

#include <atomic>

#include "patcher/platform/interrupt.h"

namespace patcher::platform {
namespace {

std::atomic<bool> requested{false};

// Runs on a thread of its own. For Ctrl+C and Ctrl+Break, returning TRUE
// lets the process go on; for the other events the system ends the process
// as soon as this returns, so it waits instead and the program exits first.
BOOL WINAPI onControl(DWORD event) {
  requested.store(true);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void catchInterrupts() { SetConsoleCtrlHandler(onControl, TRUE); }

void stopCatchingInterrupts() { SetConsoleCtrlHandler(onControl, FALSE); }

bool interruptRequested() { return requested.load(); }

}  // namespace patcher::platform
