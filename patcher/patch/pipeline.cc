#include "patcher/patch/patch_format.h"

namespace patcher::patch {

Status runPatch(const std::string& patchPath, const std::string&, const std::string&,
                const std::string&) {
  Result<OpenPatch> patch = openPatch(patchPath);
  if (!patch.ok()) return patch.status();
  return Status();
}

}  // namespace patcher::patch
