// The parts of File that are the same on every system.
#include "patcher/platform/file.h"

namespace patcher::platform {

// The folder's own entries on the disk: its new files' names. Only where
// the system asks for it (POSIX); NTFS keeps names with the file's flush.
Status syncFolder(const std::string& folder);

File File::adopt(std::string path, intptr_t handle) { return File(std::move(path), handle); }

File::File(File&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    closeQuietly();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() { closeQuietly(); }

bool File::isOpen() const { return handle_ != -1; }

Status File::readFull(std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    Result<size_t> n = read(buffer.subspan(done));
    if (!n.ok()) return n.status();
    if (*n == 0) return done == 0 ? eofError() : unexpectedEofError();
    done += *n;
  }
  return Status();
}

File::FaultHook File::faultHook_ = nullptr;

Status File::injectedFault(FileOperation operation, std::string_view op) const {
  if (faultHook_ == nullptr) return Status();
  const std::optional<std::string> cause = faultHook_(operation, path_);
  return cause ? fileError(op, path_, *cause) : Status();
}

Status File::write(std::span<const uint8_t> data) {
  if (Status fault = injectedFault(FileOperation::Write, "write"); !fault.ok()) return fault;
  return systemWrite(data);
}

Status File::writeAt(std::span<const uint8_t> data, int64_t offset) {
  if (Status fault = injectedFault(FileOperation::Write, "writeat"); !fault.ok()) return fault;
  return systemWriteAt(data, offset);
}

Status File::setSize(int64_t size) {
  if (Status fault = injectedFault(FileOperation::SetSize, "truncate"); !fault.ok()) return fault;
  return systemSetSize(size);
}

Status File::sync() {
  if (Status fault = injectedFault(FileOperation::Sync, "write"); !fault.ok()) return fault;
  return systemSync();
}

Status flushToDisk(std::span<const std::string> files, const std::string& folder) {
  for (const std::string& path : files) {
    Result<File> file = File::openReadWrite(path);
    if (!file.ok()) return file.status();
    Status s = file->sync();
    Status closed = file->close();
    if (!s.ok() || !closed.ok()) return s.ok() ? closed : s;
  }
  return syncFolder(folder);
}

// A failed close has closed the file all the same, so an injected one does too.
Status File::close() {
  const Status fault = injectedFault(FileOperation::Close, "close");
  const Status closed = systemClose();
  return fault.ok() ? closed : fault;
}

Status notAFileError(std::string_view op, std::string_view path) {
  return fileError(op, path, "a device, pipe or socket, not a file");
}

Status writeWholeFile(const std::string& path, std::span<const uint8_t> data, unsigned mode) {
  Result<File> file = File::create(path, mode);
  if (!file.ok()) return file.status();
  Status s = file->write(data);
  Status closed = file->close();
  return s.ok() ? closed : s;
}

}  // namespace patcher::platform
