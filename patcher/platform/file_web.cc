// The web build's side of the POSIX file code, on Emscripten's file system.
// Its pread and pwrite keep only the low 32 bits of the offset, so a
// positional transfer is a seek and a plain read or write, with the file's
// own position put back afterwards for the sequential reads and writes that
// share the descriptor (the program's file system runs on one thread).
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "patcher/platform/file.h"
#include "patcher/platform/file_posix.h"
#include "patcher/platform/system_files.h"

namespace patcher::platform {
namespace {

// The folder where the page's worker mounts the program's own files: the
// output folder is made beside it, as beside the native program.
constexpr const char* kProgramPath = "/program/patcher";

// Runs transfer(n) with the descriptor's position at `offset` and the
// position found put back afterwards, whatever transfer returned.
template <typename Transfer>
Status atOffset(int fd, int64_t offset, std::string_view op, std::string_view path,
                const Transfer& transfer) {
  const off_t saved = ::lseek(fd, 0, SEEK_CUR);
  if (saved < 0) return osError(op, path, errno);
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return osError(op, path, errno);
  Status result = transfer();
  if (::lseek(fd, saved, SEEK_SET) < 0 && result.ok()) return osError(op, path, errno);
  return result;
}

}  // namespace

Status File::systemReadAt(std::span<uint8_t> buffer, int64_t offset) {
  if (offset < 0) return fileError("readat", path_, "negative offset");
  const int fd = static_cast<int>(handle_);
  return atOffset(fd, offset, "readat", path_, [&] {
    return transferAll(buffer.size(), true, "readat", path_, [&](size_t done, size_t want) {
      return ::read(fd, buffer.data() + done, want);
    });
  });
}

Status File::systemWriteAt(std::span<const uint8_t> data, int64_t offset) {
  if (offset < 0) return fileError("writeat", path_, "negative offset");
  if (offset > INT64_MAX - static_cast<int64_t>(data.size())) {
    return osError("writeat", path_, EFBIG);
  }
  const int fd = static_cast<int>(handle_);
  return atOffset(fd, offset, "writeat", path_, [&] {
    return transferAll(data.size(), false, "writeat", path_, [&](size_t done, size_t want) {
      return ::write(fd, data.data() + done, want);
    });
  });
}

// The page's reads copy the player's file into memory on the thread that
// reads; the program with threads (a cross-origin isolated page) hashes
// beside them.
bool readsTakeTheReadersTime() {
#if defined(__EMSCRIPTEN_PTHREADS__)
  return true;
#else
  return false;
#endif
}

std::optional<std::string> executablePath() { return std::string(kProgramPath); }

// Emscripten has neither renameat2 nor hard links; nothing else runs on its
// file system while the program does, so a look before the rename is enough.
Status renameNoReplace(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return osError("rename", from, EEXIST);
  if (errno != ENOENT) return osError("rename", from, errno);
  if (::rename(from.c_str(), to.c_str()) != 0) return osError("rename", from, errno);
  return Status();
}

}  // namespace patcher::platform
