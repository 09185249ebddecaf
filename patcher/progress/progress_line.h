// The stage lines of a run ("[4/5] Patching changed sectors & writing
// disc.chd..."), each with how far its work is and the time left while the
// work goes on, written again in place on a console a few times a second
// (progress_text.h). Where standard output is no console (a file, a pipe)
// each stage line is written once, with its line break, as the stage
// begins, and nothing else: the output is what it is without progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "patcher/platform/console_line.h"
#include "patcher/progress/progress_observer.h"

namespace patcher::progress {

// How often a console's stage line is written again.
struct ProgressPace {
  // Nothing is shown before the stage has taken this long: a quick stage
  // stays its one plain line.
  std::chrono::nanoseconds delay = std::chrono::seconds(1);
  // At most one rewrite of the line in this time.
  std::chrono::nanoseconds interval = std::chrono::milliseconds(250);
};

class ProgressLine final : public ProgressObserver {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Writes to `console` at `pace`, timed by `clock` (empty: the steady clock).
  explicit ProgressLine(platform::ConsoleLine& console = platform::standardOutputLine(),
                        ProgressPace pace = {}, Clock clock = {});
  ~ProgressLine() { end(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Ends the stage before, if one goes on, and begins the stage `line` (no
  // line break), whose work reports `total` units through advance() (0:
  // work that reports none; the line shows no progress).
  void begin(std::string line, int64_t total = 0);
  // From the stage's work, on any thread.
  void advance(int64_t count) override;
  // Ends the stage, if one goes on: on a console the stage line exactly as
  // begun, over whatever the line shows (a "^C" the terminal echoed
  // included), then the line break. A run calls it on every way out, before
  // anything else is printed.
  void end();

 private:
  void show(std::chrono::steady_clock::time_point now);  // with mutex_ held

  platform::ConsoleLine& console_;
  const bool onConsole_;  // the console's answer, asked once
  const ProgressPace pace_;
  const Clock clock_;
  std::mutex mutex_;  // guards what follows, for advance() from another thread
  std::string line_;  // the stage's line; empty between stages
  int64_t total_ = 0;
  int64_t done_ = 0;  // units reported since begin(), counted on a console only
  std::chrono::steady_clock::time_point start_;      // of the stage
  std::chrono::steady_clock::time_point lastShown_;  // of the last rewrite, if rewritten
  bool rewritten_ = false;                           // the line shows progress
  std::string shown_;                                // what the console's line holds, on a console
};

}  // namespace patcher::progress
