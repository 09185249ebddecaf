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
  // copy while a plain read would still return bytes. While a test injects
  // faults, every byte goes through File's own writes, where the faults are.
  if (File::faultHook_ != nullptr) return;
  if (in < 0 || out < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) return;
  constexpr size_t kChunk = size_t{1} << 30;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    return;  // end of data, or refused (other file system, no support, ...)
  }
}

#else

void copyInKernel(File&, File&) {}

#endif

}  // namespace patcher::platform
