// A small synthetic disc on disk and the program run on it as a child
// process with any patch file, optionally under an address-space limit, for
// tests that feed the program hostile patches and hostile surroundings.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/stage_lines.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/synthetic_disc.h"

namespace hostile {

// Whether the program under test runs with AddressSanitizer, which cannot
// work under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Why runs under an address-space limit are impossible here, or "" when
// they are possible.
std::string whyNoMemoryLimit();

using patcher::test_support::stagesUpTo;

class DiscRun {
 public:
  // The standard plan (grown target) on a disc of `sectors` sectors.
  DiscRun(int64_t sectors, int64_t unit);

  // Writes `patchBytes` as the patch (then extends the file with zero bytes
  // up to `fileSize` when that is larger) and runs the program into
  // `outDir`. A non-zero `addressSpaceLimit` runs it under that limit.
  patcher::test_support::ChildResult run(const std::string& patchBytes, int64_t fileSize = 0,
                                         uint64_t addressSpaceLimit = 0);

  patcher::test_support::TempDir temp;
  fixture::BuiltDisc disc;
  std::string track1File, track2File, patchFile, outDir;
};

}  // namespace hostile
