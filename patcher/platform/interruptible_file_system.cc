#include "patcher/platform/interruptible_file_system.h"

#include "patcher/platform/interrupt.h"

namespace patcher::platform {

// The file's later operations come here too, so that a request that comes
// while it is open stops its next read or write.
template <typename Open>
Result<File> InterruptibleFileSystem::open(Open inner) {
  if (stopRequested_()) return interruptedError();
  Result<File> file = inner();
  if (file.ok()) takeOver(*file, *this);
  return file;
}

Result<File> InterruptibleFileSystem::openRead(const std::string& path) {
  return open([&] { return inner_.openRead(path); });
}
Result<File> InterruptibleFileSystem::openReadWrite(const std::string& path) {
  return open([&] { return inner_.openReadWrite(path); });
}
Result<File> InterruptibleFileSystem::create(const std::string& path, unsigned mode) {
  return open([&] { return inner_.create(path, mode); });
}
Result<File> InterruptibleFileSystem::createNew(const std::string& path, unsigned mode) {
  return open([&] { return inner_.createNew(path, mode); });
}

Result<size_t> InterruptibleFileSystem::read(File& file, std::span<uint8_t> buffer) {
  if (stopRequested_()) return interruptedError();
  return inner_.read(file, buffer);
}
Status InterruptibleFileSystem::readAt(File& file, std::span<uint8_t> buffer, int64_t offset) {
  if (stopRequested_()) return interruptedError();
  return inner_.readAt(file, buffer, offset);
}
Status InterruptibleFileSystem::write(File& file, std::span<const uint8_t> data) {
  if (stopRequested_()) return interruptedError();
  return inner_.write(file, data);
}
Status InterruptibleFileSystem::writeAt(File& file, std::span<const uint8_t> data, int64_t offset) {
  if (stopRequested_()) return interruptedError();
  return inner_.writeAt(file, data, offset);
}
Status InterruptibleFileSystem::setSize(File& file, int64_t size) {
  if (stopRequested_()) return interruptedError();
  return inner_.setSize(file, size);
}
Status InterruptibleFileSystem::sync(File& file) {
  if (stopRequested_()) return interruptedError();
  return inner_.sync(file);
}

// A refused kernel copy leaves the work to the reads and writes above.
void InterruptibleFileSystem::copyInKernel(File& src, File& dst) {
  if (!stopRequested_()) inner_.copyInKernel(src, dst);
}
int64_t InterruptibleFileSystem::copyRangeInKernel(File& src, int64_t srcOffset, File& dst,
                                                   int64_t length) {
  return stopRequested_() ? 0 : inner_.copyRangeInKernel(src, srcOffset, dst, length);
}
bool InterruptibleFileSystem::copyWholeFile(const std::string& src, const std::string& dst) {
  return !stopRequested_() && inner_.copyWholeFile(src, dst);
}

Status InterruptibleFileSystem::makeDirectories(const std::string& path, unsigned mode) {
  if (stopRequested_()) return interruptedError();
  return inner_.makeDirectories(path, mode);
}
Status InterruptibleFileSystem::makeNewDirectory(const std::string& path, unsigned mode) {
  if (stopRequested_()) return interruptedError();
  return inner_.makeNewDirectory(path, mode);
}
Status InterruptibleFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
  if (stopRequested_()) return interruptedError();
  return inner_.renameNoReplace(from, to);
}
Status InterruptibleFileSystem::syncFolder(const std::string& folder) {
  if (stopRequested_()) return interruptedError();
  return inner_.syncFolder(folder);
}

}  // namespace patcher::platform
