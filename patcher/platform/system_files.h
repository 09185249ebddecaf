// The system's own calls on names behind systemFileSystem(), one
// implementation per platform (file_posix.cc, file_windows.cc). Only the
// platform layer and its tests use them; everything else reaches the files
// through a FileSystem, so that a test can make any of them fail.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "patcher/platform/file.h"
#include "patcher/status/status.h"

namespace patcher::platform {

// Follows links; error "stat PATH: CAUSE".
Result<FileInfo> statPath(const std::string& path);
// Does not follow a final link; error "lstat PATH: CAUSE".
Result<FileInfo> lstatPath(const std::string& path);

DirectoryListing listDirectory(const std::string& path);

// Creates the folder and any missing parents with permission bits `mode`.
Status makeDirectories(const std::string& path, unsigned mode);

// Creates or empties `path` (permission bits `mode`) and writes `data` into it.
Status writeWholeFile(const std::string& path, std::span<const uint8_t> data, unsigned mode);

// The folder's own entries on the disk: its new files' names. Only where
// the system asks for it (POSIX); NTFS keeps names with the file's flush.
// Error "write FOLDER: CAUSE" (or "open FOLDER: CAUSE").
Status syncFolder(const std::string& folder);

// Gives the file `from` the name `to`, which must not exist yet; an
// existing `to` is never replaced. Error "rename FROM: CAUSE".
Status renameNoReplace(const std::string& from, const std::string& to);

// Removes a file; error "remove PATH: CAUSE".
Status removeFile(const std::string& path);

}  // namespace patcher::platform
