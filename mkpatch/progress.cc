/*
 * Rewrites one console line through carriage returns; shownPercent_ links both methods, so
 * update() skips a repeated value and finish() writes nothing when the line is already empty.
 */
#include "mkpatch/progress.h"

#include <string>

#include "patcher/platform/console.h"

namespace mkpatch {

void Progress::update(int64_t done, int64_t total) {
  if (!enabled_ || total <= 0) return;
  const int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  patcher::platform::writeStdout("\r      " + std::to_string(percent) + "%");
}

void Progress::finish() {
  if (!enabled_ || shownPercent_ < 0) return;
  shownPercent_ = -1;
  patcher::platform::writeStdout("\r           \r");
}

}  // namespace mkpatch
