// Progress within a long stage, as a percentage that rewrites its own line.
// Shown only where standard output is a terminal, so that redirected output
// holds nothing but the stage lines and the summary.
#pragma once

#include <cstdint>

namespace mkpatch {

class Progress {
 public:
  // `enabled` false makes every call a no-op (tests, pipes, files).
  explicit Progress(bool enabled) : enabled_(enabled) {}
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of `total` units; prints only when the whole percentage changes.
  void update(int64_t done, int64_t total);
  // Clears the percentage, leaving the cursor at the start of an empty line.
  void finish();

 private:
  bool enabled_;
  int shownPercent_ = -1;  // -1: nothing on the line
};

}  // namespace mkpatch
