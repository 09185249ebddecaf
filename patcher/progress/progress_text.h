// The text of a stage line while its work goes on, for example
// "[4/5] Patching changed sectors & writing disc.chd... 42% (about 35 s left)":
// a plain function of what the work has reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace patcher::progress {

// `stageLine`, a blank, the share of the work done (`done` of `total` units,
// total > 0) as a whole percentage, rounded down and below 100 until `done`
// reaches `total`, and, while work is left and some has been done in some
// time, the time left at the pace so far: "(about N s left)" under a minute,
// else "(about N min left)", N rounded, at least 1. Fitted into `columns` - 3
// characters, so that it never reaches the row's end and wraps (not even
// with the "^C" that a terminal echoes after it on Ctrl+C): the stage
// line is cut to end in "..." first, then the time left is left out; "" when
// not even that fits. A total of 0 or less gives the stage line alone, fitted.
std::string progressText(std::string_view stageLine, int64_t done, int64_t total,
                         std::chrono::duration<double> elapsed, int columns);

// `stageLine` fitted into `columns` - 3 characters the same way, "" when it
// cannot be: what a console shows of a stage line before its progress.
std::string fittedStageLine(std::string_view stageLine, int columns);

}  // namespace patcher::progress
