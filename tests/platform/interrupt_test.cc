// Requests to stop from outside become the flag, and only while they are
// caught. The process-wide flag is set once for good here, so everything
// about it is one test.
#include "patcher/platform/interrupt.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace patcher::platform {
namespace {

#ifdef _WIN32

// Ctrl+C reaches the processes of a console: this test's own console, made
// here since a test run may have none (Wine's has none).
TEST(InterruptTest, CtrlCIsCaughtAsTheFlag) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  EXPECT_FALSE(interruptRequested());
  catchInterrupts();
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  // The handler runs on a thread of its own, started by the system.
  for (int tries = 0; tries < 1000 && !interruptRequested(); ++tries) Sleep(10);
  EXPECT_TRUE(interruptRequested());
  stopCatchingInterrupts();
  EXPECT_EQ(interruptedError().message(), "interrupted");
  EXPECT_EQ(interruptedError().kind(), ErrorKind::kInterrupted);
}

#else

TEST(InterruptTest, SignalsAreCaughtAsTheFlagUntilNoLonger) {
  EXPECT_FALSE(interruptRequested());
  catchInterrupts();
  // Each would end the test program if it were not caught.
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) ASSERT_EQ(raise(signal), 0);
  EXPECT_TRUE(interruptRequested());
  stopCatchingInterrupts();
  EXPECT_EXIT(raise(SIGINT), ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ(interruptedError().message(), "interrupted");
  EXPECT_EQ(interruptedError().kind(), ErrorKind::kInterrupted);
}

#endif

}  // namespace
}  // namespace patcher::platform
