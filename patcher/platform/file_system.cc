/*
 * Passes the FileSystem interface on to the operating system and builds a few longer operations on
 * top of it. A call on a File goes to the file system it remembers; for the system's own, that
 * method calls back into the File's private system member, which does the work. The free functions
 * at the end reach files only through the FileSystem they are given, so a wrapper sees each of
 * their steps.
 */
#include "patcher/platform/file_system.h"

#include "patcher/platform/copy.h"
#include "patcher/platform/paths.h"
#include "patcher/platform/system_files.h"

namespace patcher::platform {

// Each operation is the system call behind File or the free functions of
// file.h and copy.h, unchanged.
class SystemFileSystem final : public FileSystem {
 public:
  Result<File> openRead(const std::string& path) override { return File::openRead(path); }
  Result<File> openReadWrite(const std::string& path) override { return File::openReadWrite(path); }
  Result<File> create(const std::string& path, unsigned mode) override {
    return File::create(path, mode);
  }
  Result<File> createNew(const std::string& path, unsigned mode) override {
    return File::createNew(path, mode);
  }

  Result<size_t> read(File& file, std::span<uint8_t> buffer) override {
    // It has to be the system member: file.read would come back to this method and never end.
    return file.systemRead(buffer);
  }
  Status readAt(File& file, std::span<uint8_t> buffer, int64_t offset) override {
    return file.systemReadAt(buffer, offset);
  }
  Status write(File& file, std::span<const uint8_t> data) override {
    return file.systemWrite(data);
  }
  Status writeAt(File& file, std::span<const uint8_t> data, int64_t offset) override {
    return file.systemWriteAt(data, offset);
  }
  Status setSize(File& file, int64_t size) override { return file.systemSetSize(size); }
  Status sync(File& file) override { return file.systemSync(); }
  void startWriteBack(File& file) override { file.systemStartWriteBack(); }
  Status close(File& file) override { return file.systemClose(); }

  // The qualifier is needed here and in the methods below that share a name with a free function;
  // without it the name would mean the method itself.
  void copyInKernel(File& src, File& dst) override { platform::copyInKernel(src, dst); }
  int64_t copyRangeInKernel(File& src, int64_t srcOffset, File& dst, int64_t length) override {
    return platform::copyRangeInKernel(src, srcOffset, dst, length);
  }
  bool copyWholeFile(const std::string& src, const std::string& dst) override {
    return platform::copyWholeFile(src, dst);
  }

  Result<FileInfo> stat(const std::string& path) override { return statPath(path); }
  Result<FileInfo> lstat(const std::string& path) override { return lstatPath(path); }
  DirectoryListing listDirectory(const std::string& path) override {
    return platform::listDirectory(path);
  }
  Status makeDirectories(const std::string& path, unsigned mode) override {
    return platform::makeDirectories(path, mode);
  }
  Status makeNewDirectory(const std::string& path, unsigned mode) override {
    return platform::makeNewDirectory(path, mode);
  }
  Status removeDirectory(const std::string& path) override {
    return platform::removeDirectory(path);
  }
  Result<std::string> realPath(const std::string& path) override {
    return platform::realPath(path);
  }
  Status renameNoReplace(const std::string& from, const std::string& to) override {
    return platform::renameNoReplace(from, to);
  }
  Status removeFile(const std::string& path) override { return platform::removeFile(path); }
  Status syncFolder(const std::string& folder) override { return platform::syncFolder(folder); }
};

FileSystem& systemFileSystem() {
  // Built at the first call, so a File made during the start-up of another source file already
  // finds it ready.
  static SystemFileSystem system;
  return system;
}

Status writeWholeFile(FileSystem& fs, const std::string& path, std::span<const uint8_t> data,
                      unsigned mode) {
  Result<File> file = fs.create(path, mode);
  if (!file.ok()) return file.status();
  Status s = file->write(data);
  // The close runs even after a failed write, and the write's error, being the earlier cause, is
  // the one returned. A failed write leaves the file in place with what it got.
  Status closed = file->close();
  return s.ok() ? closed : s;
}

Status writeNewFile(FileSystem& fs, const std::string& path, std::span<const uint8_t> data,
                    unsigned mode) {
  Result<File> file = fs.createNew(path, mode);
  if (!file.ok()) return file.status();
  // If this fails, the new file remains, so another call with the same path fails until it is
  // removed.
  Status s = file->write(data);
  Status closed = file->close();
  return s.ok() ? closed : s;
}

Status flushToDisk(FileSystem& fs, std::span<const std::string> files, const std::string& folder) {
  for (const std::string& path : files) {
    Result<File> file = fs.openReadWrite(path);
    if (!file.ok()) return file.status();
    Status s = file->sync();
    Status closed = file->close();
    // The first failure ends the run: later files and the folder are then not flushed.
    if (!s.ok() || !closed.ok()) return s.ok() ? closed : s;
  }
  // The folder comes last, after the data its entries lead to, and is flushed even when the list
  // of files is empty.
  return fs.syncFolder(folder);
}

Result<std::string> realPathOfDeepestExisting(FileSystem& fs, const std::string& path) {
  Result<std::string> absolute = paths::absolute(path);
  if (!absolute.ok()) return absolute.status();
  std::string existing = *absolute;
  std::string rest;  // the elements below `existing`, none of them there yet
  for (;;) {
    // Any failure of stat moves the search one level up, not only a missing name.
    if (fs.stat(existing).ok()) break;
    const std::string parent = paths::native::dir(existing);
    if (parent == existing) break;  // the volume itself: realPath says why it cannot be had
    const std::string element = existing.substr(existing.find_last_of(paths::kSeparator) + 1);
    // For /a/b/c where only /a exists, c and then b are put in front, so rest becomes b/c and
    // existing ends as /a.
    rest = paths::native::join(element, rest);
    existing = parent;
  }
  Result<std::string> real = fs.realPath(existing);
  if (!real.ok()) return real.status();
  return rest.empty() ? *real : paths::native::join(*real, rest);
}

}  // namespace patcher::platform
