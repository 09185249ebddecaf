// The whole patch run: open and check the patch, verify the originals, decode
// the streams, build the output directory and verify the rebuilt track.
#pragma once

#include <string>

#include "patcher/status/status.h"

namespace patcher::patch {

// The whole run: open and check the patch, verify the originals, build the
// output directory. Prints its stage lines and summary on standard output.
Status runPatch(const std::string& patchPath, const std::string& track1Path,
                const std::string& track2Path, const std::string& outDir);

}  // namespace patcher::patch
