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

// Creates the folder itself, which must not exist yet, and any missing
// parents, so that of two runs asking for the same folder only one makes it.
// Anything already there under that name (a folder, a file, a link) is the
// error "mkdir PATH: CAUSE" of kind ErrorKind::kAlreadyExists; other errors
// as makeDirectories.
Status makeNewDirectory(const std::string& path, unsigned mode);

// Removes an empty folder; error "rmdir PATH: CAUSE".
Status removeDirectory(const std::string& path);

// Where an existing folder (or file) really is: an absolute path with every
// link, and on Windows every junction and mount point, resolved by the
// system, so that two paths naming the same place give the same text
// (realpath on POSIX; on Windows the final path of a handle opened on it, in
// its plain "C:\..." or "\\server\share\..." form where it has one). Error
// "realpath PATH: CAUSE".
Result<std::string> realPath(const std::string& path);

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
