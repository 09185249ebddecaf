#include "patcher/platform/copy.h"

#if defined(__linux__)
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace patcher::platform {

#if defined(__linux__)

void copyInKernel(File& src, File& dst) {
  const int in = src.nativeDescriptor();
  const int out = dst.nativeDescriptor();
  struct stat info;
  // Regular files only: some special files report end-of-data to the kernel
  // copy while a plain read would still return bytes.
  if (in < 0 || out < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) return;
  constexpr size_t kChunk = size_t{1} << 30;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    return;  // end of data, or refused (other file system, no support, ...)
  }
}

int64_t copyRangeInKernel(File& src, int64_t srcOffset, File& dst, int64_t length) {
  const int in = src.nativeDescriptor();
  const int out = dst.nativeDescriptor();
  struct stat info;
  if (in < 0 || out < 0 || srcOffset < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    return 0;
  }
  constexpr int64_t kChunk = int64_t{1} << 30;
  loff_t offset = srcOffset;  // advanced by the kernel
  while (offset - srcOffset < length) {
    const int64_t left = length - (offset - srcOffset);
    const ssize_t n = ::copy_file_range(in, &offset, out, nullptr,
                                        static_cast<size_t>(left < kChunk ? left : kChunk), 0);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;  // end of data, or refused
  }
  return offset - srcOffset;
}

#else

void copyInKernel(File&, File&) {}

int64_t copyRangeInKernel(File&, int64_t, File&, int64_t) { return 0; }

#endif

}  // namespace patcher::platform
