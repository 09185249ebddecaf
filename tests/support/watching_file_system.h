// A file system that tells a test each time the code under test opens,
// creates or renames something, and otherwise passes every operation to the
// file system it wraps, so that a test can act at a chosen moment of a run
// (ask it to stop, say) without timing anything.
#pragma once

#include <functional>
#include <string>

#include "patcher/platform/file_system.h"
#include "tests/support/fault_injecting_file_system.h"

namespace patcher::platform {

// Wraps another file system and calls the watcher just before an operation that opens, creates or
// renames by path. Calls on an open File, queries and removals go through without a word. The
// result is the inner file system's own in every case, so watching changes nothing unless the
// watcher itself acts.
class WatchingFileSystem final : public FileSystem {
 public:
  // Called before the operation goes on, from the thread that asks for it.
  using Watcher = std::function<void(FileOperation operation, const std::string& path)>;

  // The inner file system is kept by reference and must outlive this object; it may be another
  // wrapper. The watcher must hold a function, because calling an empty std::function throws.
  explicit WatchingFileSystem(Watcher watcher, FileSystem& inner = systemFileSystem())
      : watcher_(std::move(watcher)), inner_(inner) {}

  Result<File> openRead(const std::string& path) override {
    // The watcher runs first and returns nothing, so it cannot refuse the operation. What it
    // changes on disk is there when the inner call starts.
    watcher_(FileOperation::OpenRead, path);
    return inner_.openRead(path);
  }
  Result<File> openReadWrite(const std::string& path) override {
    watcher_(FileOperation::OpenReadWrite, path);
    return inner_.openReadWrite(path);
  }
  Result<File> create(const std::string& path, unsigned mode) override {
    // The report comes before the outcome is known, so a create that then fails has been reported
    // too.
    watcher_(FileOperation::Create, path);
    return inner_.create(path, mode);
  }
  Result<File> createNew(const std::string& path, unsigned mode) override {
    watcher_(FileOperation::CreateNew, path);
    return inner_.createNew(path, mode);
  }

  // Reads and writes are not reported: they name no path, only a File that was reported when it
  // was opened through this object.
  Result<size_t> read(File& file, std::span<uint8_t> buffer) override {
    return inner_.read(file, buffer);
  }
  Status readAt(File& file, std::span<uint8_t> buffer, int64_t offset) override {
    return inner_.readAt(file, buffer, offset);
  }
  Status write(File& file, std::span<const uint8_t> data) override {
    return inner_.write(file, data);
  }
  Status writeAt(File& file, std::span<const uint8_t> data, int64_t offset) override {
    return inner_.writeAt(file, data, offset);
  }
  Status setSize(File& file, int64_t size) override { return inner_.setSize(file, size); }
  Status sync(File& file) override { return inner_.sync(file); }
  void startWriteBack(File& file) override { inner_.startWriteBack(file); }
  Status close(File& file) override { return inner_.close(file); }

  void copyInKernel(File& src, File& dst) override { inner_.copyInKernel(src, dst); }
  int64_t copyRangeInKernel(File& src, int64_t srcOffset, File& dst, int64_t length) override {
    return inner_.copyRangeInKernel(src, srcOffset, dst, length);
  }
  bool copyWholeFile(const std::string& src, const std::string& dst) override {
    // A whole-file copy counts as the creation of its destination. The source is not reported, so
    // a watcher waiting for OpenRead does not see it.
    watcher_(FileOperation::Create, dst);
    return inner_.copyWholeFile(src, dst);
  }

  Result<FileInfo> stat(const std::string& path) override { return inner_.stat(path); }
  Result<FileInfo> lstat(const std::string& path) override { return inner_.lstat(path); }
  DirectoryListing listDirectory(const std::string& path) override {
    return inner_.listDirectory(path);
  }
  Status makeDirectories(const std::string& path, unsigned mode) override {
    // Both ways to make a directory report the same operation, so a watcher cannot tell them
    // apart. One call is one report, whatever number of folders it makes.
    watcher_(FileOperation::MakeDirectory, path);
    return inner_.makeDirectories(path, mode);
  }
  Status makeNewDirectory(const std::string& path, unsigned mode) override {
    watcher_(FileOperation::MakeDirectory, path);
    return inner_.makeNewDirectory(path, mode);
  }
  Status removeDirectory(const std::string& path) override { return inner_.removeDirectory(path); }
  Result<std::string> realPath(const std::string& path) override { return inner_.realPath(path); }
  Status renameNoReplace(const std::string& from, const std::string& to) override {
    // The path reported is the old name. A watcher that looks for the new name will not find it
    // here.
    watcher_(FileOperation::Rename, from);
    return inner_.renameNoReplace(from, to);
  }
  Status removeFile(const std::string& path) override { return inner_.removeFile(path); }
  Status syncFolder(const std::string& folder) override { return inner_.syncFolder(folder); }

 private:
  Watcher watcher_;
  FileSystem& inner_;
};

}  // namespace patcher::platform
