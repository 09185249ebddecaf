// The Linux side of the POSIX file code: the kernel's positional reads and
// writes, renameat2, and /proc/self/exe.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "patcher/platform/file.h"
#include "patcher/platform/file_posix.h"
#include "patcher/platform/system_files.h"

namespace patcher::platform {

Status File::systemReadAt(std::span<uint8_t> buffer, int64_t offset) {
  if (offset < 0) return fileError("readat", path_, "negative offset");
  return transferAll(buffer.size(), true, "readat", path_, [&](size_t done, size_t want) {
    return ::pread(static_cast<int>(handle_), buffer.data() + done, want,
                   static_cast<off_t>(offset + static_cast<int64_t>(done)));
  });
}

Status File::systemWriteAt(std::span<const uint8_t> data, int64_t offset) {
  if (offset < 0) return fileError("writeat", path_, "negative offset");
  if (!data.empty() && offset > INT64_MAX - static_cast<int64_t>(data.size())) {
    return osError("writeat", path_, EFBIG);
  }
  return transferAll(data.size(), false, "writeat", path_, [&](size_t done, size_t want) {
    return ::pwrite(static_cast<int>(handle_), data.data() + done, want,
                    static_cast<off_t>(offset + static_cast<int64_t>(done)));
  });
}

bool readsTakeTheReadersTime() { return false; }

// Grows its buffer until the whole path fits: a path may be longer than PATH_MAX.
std::optional<std::string> executablePath() {
  for (std::string buffer(256, '\0');; buffer.resize(buffer.size() * 2)) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return std::nullopt;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
  }
}

Status renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Status();
  }
  if (errno != EINVAL && errno != ENOSYS) return osError("rename", from, errno);
  // File systems without RENAME_NOREPLACE: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return osError("rename", from, errno);
  if (::unlink(from.c_str()) != 0) return osError("rename", from, errno);
  return Status();
}

}  // namespace patcher::platform
