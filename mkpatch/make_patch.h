// The whole making of a patch: sort the modified track's sectors, plan the
// lists, compress the streams, write the patch under a temporary name,
// verify it as the applier will read it, and only then give it its name.
#pragma once

#include "mkpatch/options.h"
#include "patcher/platform/file_system.h"
#include "patcher/progress/progress_line.h"
#include "patcher/status/status.h"

namespace mkpatch {

// Prints its stage lines and summary on standard output (the stage lines
// through `stages` when given, else through a ProgressLine of its own, which
// shows progress within a long stage where standard output is a console;
// every stage line ended when the run returns) and nothing on standard
// error. On any failure no patch file is left behind, and an existing one is
// never touched. Every file of the run, read or written, goes through `fs`.
patcher::Status runMakePatch(
    const Options& options,
    patcher::platform::FileSystem& fs = patcher::platform::systemFileSystem(),
    patcher::progress::ProgressLine* stages = nullptr);

}  // namespace mkpatch
