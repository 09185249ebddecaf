#include "patcher/fileops/fileops.h"

namespace patcher::fileops {

Result<FileDigest> sha256File(const std::string&) { return Status::error("not built yet"); }
Status copyFile(const std::string&, const std::string&) { return Status::error("not built yet"); }
bool isSubPath(std::string_view, std::string_view) { return false; }

}  // namespace patcher::fileops
