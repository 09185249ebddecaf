#include "tests/hostile/hostile_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "patcher/platform/paths.h"

namespace hostile {
namespace {

namespace fs = std::filesystem;
constexpr char kSep = patcher::paths::kSeparator;
constexpr const char* kPrlimit = "/usr/bin/prlimit";

// AddressSanitizer's allocator aborts on a request it cannot serve, where
// the normal allocator returns null or throws std::bad_alloc; the children
// should meet the refusal the way a release build does. The test binary
// itself has started already, so this reaches the children only.
#if !defined(_WIN32)
[[maybe_unused]] const bool kChildAllocatorSet = [] {
  if (!kAddressSanitizer) return true;
  const char* current = std::getenv("ASAN_OPTIONS");
  std::string options = current ? std::string(current) + ":" : std::string();
  options += "allocator_may_return_null=1";
  return ::setenv("ASAN_OPTIONS", options.c_str(), 1) == 0;
}();
#endif

}  // namespace

std::string whyNoMemoryLimit() {
#if !defined(__linux__)
  return "address-space limits are set with prlimit, which only Linux has";
#else
  if (kAddressSanitizer) {
    return "AddressSanitizer reserves terabytes of shadow memory and cannot run under RLIMIT_AS";
  }
  std::error_code error;
  if (!fs::exists(kPrlimit, error)) return std::string(kPrlimit) + " is missing";
  return "";
#endif
}

DiscRun::DiscRun(int64_t sectors, int64_t unit)
    : disc(fixture::buildDisc(fixture::standardPlan(sectors, 3 * 2352 + 17, /*grow=*/true, unit))),
      track1File(temp.file("disc") + kSep + "Track 1.bin"),
      track2File(temp.file("disc") + kSep + "Track 2.bin"),
      patchFile(temp.file("hostile.imgpatch")),
      outDir(temp.file("out")) {
  fs::create_directories(temp.file("disc"));
  patcher::test_support::writeFile(track1File, fixture::originalTrack1(disc.plan));
  patcher::test_support::writeFile(track2File, fixture::track2(disc.plan));
}

patcher::test_support::ChildResult DiscRun::run(const std::string& patchBytes, int64_t fileSize,
                                                uint64_t addressSpaceLimit) {
  patcher::test_support::writeFile(patchFile, patchBytes);
  if (fileSize > static_cast<int64_t>(patchBytes.size())) {
    fs::resize_file(patchFile, static_cast<uintmax_t>(fileSize));  // sparse where the system can
  }
  std::vector<std::string> args{"-track1", track1File, "-track2", track2File,
                                "-patch",  patchFile,  "-out",    outDir};
  if (addressSpaceLimit == 0) return patcher::test_support::runChild(PATCHER_EXECUTABLE, args);
  std::vector<std::string> limited{"--as=" + std::to_string(addressSpaceLimit), "--",
                                   PATCHER_EXECUTABLE};
  limited.insert(limited.end(), args.begin(), args.end());
  return patcher::test_support::runChild(kPrlimit, limited);
}

}  // namespace hostile
