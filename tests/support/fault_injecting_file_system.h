// A file system that makes chosen operations of the code under test fail,
// in process and on every system: a failed open, read, write or close, a
// full disk, a folder that cannot be made, a rename refused. It wraps
// another file system (the system's by default), which does all the rest.
#pragma once

#include <mutex>
#include <string>

#include "patcher/platform/file_system.h"

namespace patcher::platform {

// The operations a fault can name. Read covers read and readAt; Write
// covers write and writeAt; Sync covers a file's flush and a folder's.
enum class FileOperation {
  OpenRead,
  OpenReadWrite,
  Create,
  CreateNew,
  Read,
  Write,
  SetSize,
  Sync,
  Close,
  MakeDirectory,  // makeDirectories and makeNewDirectory
  Rename,
  Remove,         // removeFile and removeDirectory
  Stat,           // stat, lstat and realPath
  ListDirectory,  // a folder that cannot be listed: no entries, and the error
};

// A failing operation reports "OP PATH: CAUSE" with the operation's own name
// as the system's error would ("open", "read", "readat", "write", "writeat",
// "truncate", "close", "mkdir", "rename" with the old name, "remove",
// "rmdir", "stat", "realpath", "readdir"; a failed flush reads as a write).
// A failed open creates nothing; a failed close still closes. The kernel copies are always refused, so that every
// byte passes through the reads and writes a fault can hit. Safe to use
// from several threads.
class FaultInjectingFileSystem final : public FileSystem {
 public:
  struct Fault {
    FileOperation operation;
    std::string path;  // exactly as the program passes it; "" for any path
    int nth = 1;       // the first operation to fail, counting that operation on that path from 1
    bool persistent = false;  // the later ones fail too, as on a full disk
    std::string cause;
  };

  explicit FaultInjectingFileSystem(Fault fault, FileSystem& inner = systemFileSystem());

  // How many operations it has made fail so far.
  int failures() const;

  Result<File> openRead(const std::string& path) override;
  Result<File> openReadWrite(const std::string& path) override;
  Result<File> create(const std::string& path, unsigned mode) override;
  Result<File> createNew(const std::string& path, unsigned mode) override;

  Result<size_t> read(File& file, std::span<uint8_t> buffer) override;
  Status readAt(File& file, std::span<uint8_t> buffer, int64_t offset) override;
  Status write(File& file, std::span<const uint8_t> data) override;
  Status writeAt(File& file, std::span<const uint8_t> data, int64_t offset) override;
  Status setSize(File& file, int64_t size) override;
  Status sync(File& file) override;
  void startWriteBack(File& file) override { inner_.startWriteBack(file); }
  Status close(File& file) override;

  void copyInKernel(File&, File&) override {}
  int64_t copyRangeInKernel(File&, int64_t, File&, int64_t) override { return 0; }
  bool copyWholeFile(const std::string&, const std::string&) override { return false; }

  Result<FileInfo> stat(const std::string& path) override;
  Result<FileInfo> lstat(const std::string& path) override;
  DirectoryListing listDirectory(const std::string& path) override;
  Result<std::string> realPath(const std::string& path) override;
  Status makeDirectories(const std::string& path, unsigned mode) override;
  Status makeNewDirectory(const std::string& path, unsigned mode) override;
  Status removeDirectory(const std::string& path) override;
  Status renameNoReplace(const std::string& from, const std::string& to) override;
  Status removeFile(const std::string& path) override;
  Status syncFolder(const std::string& folder) override;

 private:
  // The error when this operation on `path` is one to fail, else ok.
  Status injected(FileOperation operation, std::string_view op, const std::string& path);
  // The inner file system's opening, unless it is to fail; the file's
  // operations then come here.
  template <typename Open>
  Result<File> open(FileOperation operation, const std::string& path, Open inner);

  const Fault fault_;
  FileSystem& inner_;
  mutable std::mutex mutex_;  // guards the counts
  int seen_ = 0;              // operations that matched the fault so far
  int failures_ = 0;          // of them, the ones made to fail
};

}  // namespace patcher::platform
