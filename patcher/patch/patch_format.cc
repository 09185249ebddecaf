#include "patcher/patch/patch_format.h"

namespace patcher::patch {

Result<OpenPatch> openPatch(const std::string&) { return Status::error("not built yet"); }

}  // namespace patcher::patch
