// The web page's copies: the page's output folder takes a copy of one of
// the player's files without moving its bytes (it notes where they come
// from and writes the file once, when it is synced), much as a file system
// that clones blocks does. The page supplies that copy as Module.copyLazily;
// where it refuses (the target is not an empty file of the output folder,
// the source is not one of the player's files), nothing is moved and the
// caller copies the bytes itself.
#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "patcher/platform/copy.h"

namespace patcher::platform {
namespace {

// Bytes "moved" from `src` at `srcOffset` (at most `length`, fewer at its
// end) into the empty file `dst`; 0 where the page does not copy so.
// Offsets and counts travel as doubles: exact far beyond any disc's size.
EM_JS(double, pageCopyLazily, (int src, double srcOffset, double length, int dst),
      { return Module.copyLazily ? Module.copyLazily(src, srcOffset, length, dst) : 0; });

int64_t sizeOf(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

// Whether `dst` is an empty file at its start: the only target taken.
bool emptyAtStart(int dst) { return sizeOf(dst) == 0 && ::lseek(dst, 0, SEEK_CUR) == 0; }

int64_t copyLazily(int src, int64_t srcOffset, int64_t length, int dst) {
  if (src < 0 || dst < 0 || srcOffset < 0 || length <= 0 || !emptyAtStart(dst)) return 0;
  const double moved =
      pageCopyLazily(src, static_cast<double>(srcOffset), static_cast<double>(length), dst);
  return moved > 0 ? static_cast<int64_t>(moved) : 0;
}

}  // namespace

void copyInKernel(File& src, File& dst) {
  const int in = src.nativeDescriptor();
  const int out = dst.nativeDescriptor();
  const int64_t size = in < 0 ? -1 : sizeOf(in);
  const off_t position = in < 0 ? -1 : ::lseek(in, 0, SEEK_CUR);
  if (size < 0 || position < 0 || position >= size) return;
  const int64_t moved = copyLazily(in, position, size - position, out);
  if (moved == 0) return;
  // Both positions after the bytes moved, as after a kernel copy.
  ::lseek(in, static_cast<off_t>(position + moved), SEEK_SET);
  ::lseek(out, static_cast<off_t>(moved), SEEK_SET);
}

int64_t copyRangeInKernel(File& src, int64_t srcOffset, File& dst, int64_t length) {
  const int out = dst.nativeDescriptor();
  const int64_t moved = copyLazily(src.nativeDescriptor(), srcOffset, length, out);
  if (moved > 0) ::lseek(out, static_cast<off_t>(moved), SEEK_SET);
  return moved;
}

bool copyWholeFile(const std::string& src, const std::string& dst) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int64_t size = sizeOf(in);
  // Never over anything already there; what this call made it removes again.
  const int out = size > 0 ? ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                           : -1;
  if (out < 0) {
    ::close(in);
    return false;
  }
  const bool copied = copyLazily(in, 0, size, out) == size;
  ::close(in);
  if (::close(out) != 0 || !copied) {
    ::unlink(dst.c_str());
    return false;
  }
  return true;
}

}  // namespace patcher::platform
