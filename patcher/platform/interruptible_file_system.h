// A file system that turns a request to stop into the error of the next
// operation that would go on with the work: every read, write, opening,
// flush, copy, folder creation and rename fails with interruptedError()
// once `stopRequested` says so, while what a clean-up needs (closing,
// removing, asking about names) still goes through. Each of these
// operations is a point where the run can stop with nothing half done that
// its own error path does not already undo, so no long step needs checks of
// its own.
#pragma once

#include "patcher/platform/file_system.h"

namespace patcher::platform {

class InterruptibleFileSystem final : public FileSystem {
 public:
  // `stopRequested` is asked before each operation, from any thread.
  explicit InterruptibleFileSystem(bool (*stopRequested)(), FileSystem& inner = systemFileSystem())
      : stopRequested_(stopRequested), inner_(inner) {}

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
  // Only a hint to the system: nothing to stop.
  void startWriteBack(File& file) override { inner_.startWriteBack(file); }
  Status close(File& file) override { return inner_.close(file); }

  void copyInKernel(File& src, File& dst) override;
  int64_t copyRangeInKernel(File& src, int64_t srcOffset, File& dst, int64_t length) override;
  bool copyWholeFile(const std::string& src, const std::string& dst) override;

  Result<FileInfo> stat(const std::string& path) override { return inner_.stat(path); }
  Result<FileInfo> lstat(const std::string& path) override { return inner_.lstat(path); }
  DirectoryListing listDirectory(const std::string& path) override {
    return inner_.listDirectory(path);
  }
  Status makeDirectories(const std::string& path, unsigned mode) override;
  Status makeNewDirectory(const std::string& path, unsigned mode) override;
  Status removeDirectory(const std::string& path) override { return inner_.removeDirectory(path); }
  Result<std::string> realPath(const std::string& path) override { return inner_.realPath(path); }
  Status renameNoReplace(const std::string& from, const std::string& to) override;
  Status removeFile(const std::string& path) override { return inner_.removeFile(path); }
  Status syncFolder(const std::string& folder) override;

 private:
  template <typename Open>
  Result<File> open(Open inner);

  bool (*const stopRequested_)();
  FileSystem& inner_;
};

}  // namespace patcher::platform
