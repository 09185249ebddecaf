// The program's one way to the files of the system: open, read and write
// them, and name, list, rename and remove them. The system's own file system
// is the default everywhere; a test hands the runs a wrapper of its own that
// makes chosen operations fail.
//
// Contract:
// - A File remembers the file system that opened it, and its read, readAt,
//   write, writeAt, setSize, sync, startWriteBack and close come to that file system's
//   methods below (one virtual call per call, never per byte). A file
//   system must outlive every File it opened.
// - Every operation reports the system's error texts ("OP PATH: CAUSE", as
//   in file.h); a wrapper's own failures read the same.
// - The kernel copies are an optimisation only: a file system may refuse
//   them (copy nothing), and the caller then moves every byte through read
//   and write.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "patcher/platform/file.h"
#include "patcher/status/status.h"

namespace patcher::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opening, as File::openRead, openReadWrite, create and createNew.
  virtual Result<File> openRead(const std::string& path) = 0;
  virtual Result<File> openReadWrite(const std::string& path) = 0;
  virtual Result<File> create(const std::string& path, unsigned mode) = 0;
  virtual Result<File> createNew(const std::string& path, unsigned mode) = 0;

  // A File's operations, on a file this file system opened (or took over).
  virtual Result<size_t> read(File& file, std::span<uint8_t> buffer) = 0;
  virtual Status readAt(File& file, std::span<uint8_t> buffer, int64_t offset) = 0;
  virtual Status write(File& file, std::span<const uint8_t> data) = 0;
  virtual Status writeAt(File& file, std::span<const uint8_t> data, int64_t offset) = 0;
  virtual Status setSize(File& file, int64_t size) = 0;
  virtual Status sync(File& file) = 0;
  virtual void startWriteBack(File& file) = 0;
  // Closes even when it reports an error.
  virtual Status close(File& file) = 0;

  // The kernel copies of copy.h: zero bytes or false when refused.
  virtual void copyInKernel(File& src, File& dst) = 0;
  virtual int64_t copyRangeInKernel(File& src, int64_t srcOffset, File& dst, int64_t length) = 0;
  virtual bool copyWholeFile(const std::string& src, const std::string& dst) = 0;

  // Names, as statPath, lstatPath, listDirectory, makeDirectories,
  // renameNoReplace and removeFile in file.h.
  virtual Result<FileInfo> stat(const std::string& path) = 0;
  virtual Result<FileInfo> lstat(const std::string& path) = 0;
  virtual DirectoryListing listDirectory(const std::string& path) = 0;
  virtual Status makeDirectories(const std::string& path, unsigned mode) = 0;
  // As makeNewDirectory, removeDirectory and realPath in system_files.h.
  virtual Status makeNewDirectory(const std::string& path, unsigned mode) = 0;
  virtual Status removeDirectory(const std::string& path) = 0;
  virtual Result<std::string> realPath(const std::string& path) = 0;
  virtual Status renameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual Status removeFile(const std::string& path) = 0;
  // The folder's own entries put on the disk (where the system needs it);
  // error "write FOLDER: CAUSE" or "open FOLDER: CAUSE".
  virtual Status syncFolder(const std::string& folder) = 0;

 protected:
  // Makes `file`'s operations come to `owner` from now on: a wrapper takes
  // over the files that the file system it wraps opened.
  static void takeOver(File& file, FileSystem& owner) { file.fileSystem_ = &owner; }
};

// The operating system's file system; lives as long as the program.
FileSystem& systemFileSystem();

// Creates or empties `path` (permission bits `mode`) and writes `data` into it.
Status writeWholeFile(FileSystem& fs, const std::string& path, std::span<const uint8_t> data,
                      unsigned mode);

// The same into a file created new: fails when anything already has that
// name, so that nothing another program put there is ever replaced.
Status writeNewFile(FileSystem& fs, const std::string& path, std::span<const uint8_t> data,
                    unsigned mode);

// fs.realPath of `path`'s deepest existing folder, the rest of `path`
// (which does not exist yet, so no link can be in it) joined on as written,
// by the build's path rules; `path` is taken against the current directory
// first. Error as realPath's of that folder, or "getwd: CAUSE".
Result<std::string> realPathOfDeepestExisting(FileSystem& fs, const std::string& path);

// Each file's data, then (where the system needs it) the folder's entries
// for them, put on the disk, so that what is read back afterwards is what a
// power cut would leave. Each file is opened for writing only to flush it.
// Errors as File::sync ("write PATH: CAUSE") or of the open or close.
Status flushToDisk(FileSystem& fs, std::span<const std::string> files, const std::string& folder);

}  // namespace patcher::platform
