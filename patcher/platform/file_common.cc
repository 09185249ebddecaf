// The parts of File that are the same on every system.
#include "patcher/platform/file.h"
#include "patcher/platform/system_files.h"

#include "patcher/platform/file_system.h"

namespace patcher::platform {

File File::adopt(std::string path, intptr_t handle) { return File(std::move(path), handle); }

// The source is left at -1 so that its destructor closes nothing. The file system pointer travels
// with the handle, since later calls must still reach the system that opened the file.
File::File(File&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), fileSystem_(other.fileSystem_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Without the self-assignment test this would close the very handle that is about to be kept.
    // A close error of the file held before is lost here, so a written file needs its own close()
    // first.
    closeQuietly();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    fileSystem_ = other.fileSystem_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() { closeQuietly(); }

Result<size_t> File::read(std::span<uint8_t> buffer) { return fileSystem_->read(*this, buffer); }

Status File::readFull(std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    Result<size_t> n = read(buffer.subspan(done));
    if (!n.ok()) return n.status();
    // With a 10-byte buffer and 4 bytes left in the file, the first read gives 4 and the second 0,
    // so done is 4 and the error is the unexpected end. Had the first read given 0, it would be
    // the plain one.
    if (*n == 0) return done == 0 ? eofError() : unexpectedEofError();
    done += *n;
  }
  return Status();
}

Status File::readAt(std::span<uint8_t> buffer, int64_t offset) {
  return fileSystem_->readAt(*this, buffer, offset);
}

Status File::write(std::span<const uint8_t> data) { return fileSystem_->write(*this, data); }

Status File::writeAt(std::span<const uint8_t> data, int64_t offset) {
  return fileSystem_->writeAt(*this, data, offset);
}

Status File::setSize(int64_t size) { return fileSystem_->setSize(*this, size); }

Status File::sync() { return fileSystem_->sync(*this); }

void File::startWriteBack() { fileSystem_->startWriteBack(*this); }

Status File::close() { return fileSystem_->close(*this); }

Status notAFileError(std::string_view op, std::string_view path) {
  return fileError(op, path, "a device, pipe or socket, not a file");
}

Status writeWholeFile(const std::string& path, std::span<const uint8_t> data, unsigned mode) {
  return writeWholeFile(systemFileSystem(), path, data, mode);
}

}  // namespace patcher::platform
