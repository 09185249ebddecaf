#include "patcher/platform/copy.h"

#if defined(_WIN32)
#include <windows.h>

#include "patcher/platform/utf16_windows.h"
#elif defined(__linux__)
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

#elif !defined(__EMSCRIPTEN__)  // the web's copies: copy_web.cc

void copyInKernel(File&, File&) {}

int64_t copyRangeInKernel(File&, int64_t, File&, int64_t) { return 0; }

#endif

#if defined(_WIN32)

bool copyWholeFile(const std::string& src, const std::string& dst) {
  const std::wstring from = toWidePath(src);
  const std::wstring to = toWidePath(dst);
  // Links are followed, as the program's own open does; an encrypted source
  // may give a plain copy, as reading it would.
  if (!CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr,
                   COPY_FILE_ALLOW_DECRYPTED_DESTINATION | COPY_FILE_FAIL_IF_EXISTS)) {
    // What a failed copy left is its own, since nothing had that name before.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      DeleteFileW(to.c_str());
    }
    return false;
  }
  // The system's copy takes the source's attributes along; a read-only,
  // hidden or system track must still give an ordinary writable copy.
  constexpr DWORD kNotForTheCopy = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM;
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & kNotForTheCopy) == 0) return true;
  const DWORD kept = attributes & ~kNotForTheCopy;
  return SetFileAttributesW(to.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept) != 0;
}

#elif !defined(__EMSCRIPTEN__)

// The kernel copy above already serves Linux, on the open files.
bool copyWholeFile(const std::string&, const std::string&) { return false; }

#endif

}  // namespace patcher::platform
