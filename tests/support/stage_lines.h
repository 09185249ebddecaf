// The program's five stage lines, as a test expects them on standard output.
#pragma once

#include <string>

namespace patcher::test_support {

inline constexpr const char* kStageLines[] = {
    "[1/5] Verifying original retail Japanese Saturn disc (Track 1 & Track 2)...",
    "[2/5] Reading patch streams...",
    "[3/5] Extracting base Selka files & copying tracks to output directory...",
    "[4/5] Patching changed sectors & rebuilding appended Mode1/2352 sectors...",
    "[5/5] Verifying final Track1.bin SHA-256...",
};

// The same with -format chd.
inline constexpr const char* kChdStageLines[] = {
    "[1/5] Verifying original retail Japanese Saturn disc (Track 1 & Track 2)...",
    "[2/5] Reading patch streams...",
    "[3/5] Extracting base Selka files...",
    "[4/5] Patching changed sectors & writing disc.chd...",
    "[5/5] Verifying disc.chd (Track 1 & Track 2 SHA-256)...",
};

// The first `count` stage lines, each with its line feed.
inline std::string stagesUpTo(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += kStageLines[i];
    text += '\n';
  }
  return text;
}

}  // namespace patcher::test_support
