// Arbitrary files as patches: openPatch must refuse or accept them without
// crashing, and reading the streams it announces must never allocate more
// than the file holds, whatever sizes the metadata states.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "patcher/patch/patch_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("patcher-patch-fuzzer-" + std::to_string(::getpid()) + ".imgpatch"))
          .string();
  if (!patcher::platform::writeWholeFile(patcher::platform::systemFileSystem(), path, {data, size},
                                         0600)
           .ok())
    std::abort();

  patcher::Result<patcher::patch::OpenPatch> patch = patcher::patch::openPatch(path);
  if (!patch.ok()) return 0;
  if (patch->header.StreamSizes.size() != patcher::patch::kStreamCount) std::abort();
  for (int64_t streamSize : patch->header.StreamSizes) {
    if (streamSize < 0) std::abort();
    if (!patcher::patch::readExactBytes(patch->file, streamSize).ok()) break;
  }
  return 0;
}
