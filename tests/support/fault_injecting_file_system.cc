#include "tests/support/fault_injecting_file_system.h"

namespace patcher::platform {

FaultInjectingFileSystem::FaultInjectingFileSystem(Fault fault, FileSystem& inner)
    : fault_(std::move(fault)), inner_(inner) {}

int FaultInjectingFileSystem::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

// Calls of another operation or path are not counted. With nth = 3, matching calls 1 and 2 pass
// and call 3 fails; call 4 fails only if the fault is persistent. An empty fault path matches
// every path.
Status FaultInjectingFileSystem::injected(FileOperation operation, std::string_view op,
                                          const std::string& path) {
  if (operation != fault_.operation) return Status();
  if (!fault_.path.empty() && path != fault_.path) return Status();
  std::lock_guard lock(mutex_);
  const int n = ++seen_;
  const bool fails = fault_.persistent ? n >= fault_.nth : n == fault_.nth;
  if (!fails) return Status();
  ++failures_;
  return fileError(op, path, fault_.cause);
}

template <typename Open>
Result<File> FaultInjectingFileSystem::open(FileOperation operation, const std::string& path,
                                            Open inner) {
  // Checked before the inner call, so a create that is made to fail leaves no file behind.
  if (Status s = injected(operation, "open", path); !s.ok()) return s;
  Result<File> file = inner();
  // Without this, the file would stay with the inner file system and its reads and writes would
  // escape the fault.
  if (file.ok()) takeOver(*file, *this);
  return file;
}

Result<File> FaultInjectingFileSystem::openRead(const std::string& path) {
  return open(FileOperation::OpenRead, path, [&] { return inner_.openRead(path); });
}

Result<File> FaultInjectingFileSystem::openReadWrite(const std::string& path) {
  return open(FileOperation::OpenReadWrite, path, [&] { return inner_.openReadWrite(path); });
}

Result<File> FaultInjectingFileSystem::create(const std::string& path, unsigned mode) {
  return open(FileOperation::Create, path, [&] { return inner_.create(path, mode); });
}

Result<File> FaultInjectingFileSystem::createNew(const std::string& path, unsigned mode) {
  return open(FileOperation::CreateNew, path, [&] { return inner_.createNew(path, mode); });
}

Result<FileInfo> FaultInjectingFileSystem::stat(const std::string& path) {
  if (Status s = injected(FileOperation::Stat, "stat", path); !s.ok()) return s;
  return inner_.stat(path);
}

Result<std::string> FaultInjectingFileSystem::realPath(const std::string& path) {
  if (Status s = injected(FileOperation::Stat, "realpath", path); !s.ok()) return s;
  return inner_.realPath(path);
}

Result<FileInfo> FaultInjectingFileSystem::lstat(const std::string& path) {
  if (Status s = injected(FileOperation::Stat, "stat", path); !s.ok()) return s;
  return inner_.lstat(path);
}

DirectoryListing FaultInjectingFileSystem::listDirectory(const std::string& path) {
  if (Status s = injected(FileOperation::ListDirectory, "readdir", path); !s.ok()) {
    return DirectoryListing{{}, s};
  }
  return inner_.listDirectory(path);
}

Result<size_t> FaultInjectingFileSystem::read(File& file, std::span<uint8_t> buffer) {
  if (Status s = injected(FileOperation::Read, "read", file.path()); !s.ok()) return s;
  return inner_.read(file, buffer);
}

// Shares FileOperation::Read with read, so both advance the same count; only the operation named
// in the error differs. write and writeAt share theirs likewise.
Status FaultInjectingFileSystem::readAt(File& file, std::span<uint8_t> buffer, int64_t offset) {
  if (Status s = injected(FileOperation::Read, "readat", file.path()); !s.ok()) return s;
  return inner_.readAt(file, buffer, offset);
}

Status FaultInjectingFileSystem::write(File& file, std::span<const uint8_t> data) {
  if (Status s = injected(FileOperation::Write, "write", file.path()); !s.ok()) return s;
  return inner_.write(file, data);
}

Status FaultInjectingFileSystem::writeAt(File& file, std::span<const uint8_t> data,
                                         int64_t offset) {
  if (Status s = injected(FileOperation::Write, "writeat", file.path()); !s.ok()) return s;
  return inner_.writeAt(file, data, offset);
}

Status FaultInjectingFileSystem::setSize(File& file, int64_t size) {
  if (Status s = injected(FileOperation::SetSize, "truncate", file.path()); !s.ok()) return s;
  return inner_.setSize(file, size);
}

// A failed sync is reported under the name "write". syncFolder counts as the same operation, with
// the folder as its path.
Status FaultInjectingFileSystem::sync(File& file) {
  if (Status s = injected(FileOperation::Sync, "write", file.path()); !s.ok()) return s;
  return inner_.sync(file);
}

// The inner close runs even when a fault is due, so the real handle is not leaked; the injected
// error then takes precedence over the inner result.
Status FaultInjectingFileSystem::close(File& file) {
  const Status fault = injected(FileOperation::Close, "close", file.path());
  const Status closed = inner_.close(file);
  return fault.ok() ? closed : fault;
}

Status FaultInjectingFileSystem::makeDirectories(const std::string& path, unsigned mode) {
  if (Status s = injected(FileOperation::MakeDirectory, "mkdir", path); !s.ok()) return s;
  return inner_.makeDirectories(path, mode);
}

Status FaultInjectingFileSystem::makeNewDirectory(const std::string& path, unsigned mode) {
  if (Status s = injected(FileOperation::MakeDirectory, "mkdir", path); !s.ok()) return s;
  return inner_.makeNewDirectory(path, mode);
}

Status FaultInjectingFileSystem::removeDirectory(const std::string& path) {
  if (Status s = injected(FileOperation::Remove, "rmdir", path); !s.ok()) return s;
  return inner_.removeDirectory(path);
}

// A fault's path is compared with the source name only, never with the target.
Status FaultInjectingFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
  if (Status s = injected(FileOperation::Rename, "rename", from); !s.ok()) return s;
  return inner_.renameNoReplace(from, to);
}

Status FaultInjectingFileSystem::removeFile(const std::string& path) {
  if (Status s = injected(FileOperation::Remove, "remove", path); !s.ok()) return s;
  return inner_.removeFile(path);
}

Status FaultInjectingFileSystem::syncFolder(const std::string& folder) {
  if (Status s = injected(FileOperation::Sync, "write", folder); !s.ok()) return s;
  return inner_.syncFolder(folder);
}

}  // namespace patcher::platform
