#include "patcher/progress/progress_line.h"

#include <utility>

#include "patcher/progress/progress_text.h"

namespace patcher::progress {

ProgressLine::ProgressLine(platform::ConsoleLine& console, ProgressPace pace, Clock clock)
    : console_(console),
      onConsole_(console.isConsole()),
      pace_(pace),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

void ProgressLine::begin(std::string line, int64_t total) {
  end();
  const std::lock_guard lock(mutex_);
  line_ = std::move(line);
  total_ = total;
  done_ = 0;
  start_ = clock_();
  rewritten_ = false;
  if (!onConsole_) {
    console_.write(line_ + "\n");
    return;
  }
  // The line stays open for its progress; cut to the row so that it can be written again.
  shown_ = fittedStageLine(line_, console_.columns());
  console_.write(shown_);
}

void ProgressLine::advance(int64_t count) {
  if (!onConsole_) return;  // nothing is shown: not even a lock for the work to take
  const std::lock_guard lock(mutex_);
  done_ += count;
  if (line_.empty() || total_ <= 0) return;
  const auto now = clock_();
  if (now - start_ < pace_.delay) return;
  if (rewritten_ && now - lastShown_ < pace_.interval) return;
  show(now);
}

void ProgressLine::show(std::chrono::steady_clock::time_point now) {
  const std::string text = progressText(line_, done_, total_, now - start_, console_.columns());
  if (text.empty() || text == shown_) return;
  console_.rewrite(shown_, text);
  shown_ = text;
  lastShown_ = now;
  rewritten_ = true;
}

void ProgressLine::end() {
  const std::lock_guard lock(mutex_);
  if (line_.empty()) return;
  if (onConsole_) {
    console_.rewrite(shown_, line_);
    console_.write("\n");
  }
  line_.clear();
  shown_.clear();
}

}  // namespace patcher::progress
