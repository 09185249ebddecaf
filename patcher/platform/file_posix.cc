/*
 * Carries out file and folder operations through POSIX calls and reports failures as Status values
 * built from errno. The openings go through openWith, which gives the descriptor to a File; that
 * File owns it until systemClose or closeQuietly sets the handle to -1. Reads and writes may move
 * fewer bytes than asked, so the writing members and transferAll loop until all is done, while
 * systemRead hands the short count on. The functions that take a path keep nothing between calls.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>  // realpath
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <system_error>
#include <thread>

#include "patcher/platform/file.h"
#include "patcher/platform/file_posix.h"
#include "patcher/platform/paths.h"
#include "patcher/platform/system_files.h"

namespace patcher::platform {
namespace {

// The descriptor is closed on exec, so programs started later do not inherit it. The mode counts
// only when the flags include O_CREAT; the other openings pass 0.
Result<File> openWith(const std::string& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return osError("open", path, errno);
  return File::adopt(path, fd);
}

// Describes whatever the caller's stat call looked at: isLink can be true only after a call that
// does not follow links. Device and inode number together are what sameFile compares.
FileInfo infoFrom(const struct stat& st) {
  FileInfo info;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isLink = S_ISLNK(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.size = st.st_size;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.fileNumber = static_cast<uint64_t>(st.st_ino);
  return info;
}

}  // namespace

Status osError(std::string_view op, std::string_view path, int err) {
  return fileError(op, path, strerror(err));
}

Status transferAll(size_t size, bool reading, std::string_view op, std::string_view path,
                   const std::function<ssize_t(size_t done, size_t want)>& step) {
  size_t done = 0;
  while (done < size) {
    // A transfer of 2.5 GiB asks for 1 GiB, 1 GiB and 0.5 GiB when each call moves all it was
    // asked for; after a short one the next call starts at the new done. A size of 0 makes no call
    // and succeeds.
    const ssize_t n = step(done, std::min(size - done, kMaxTransfer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError(op, path, errno);
    }
    // The end of the file gives the plain EOF even after some bytes have arrived, unlike
    // File::readFull, which tells the two cases apart.
    if (n == 0 && reading) return eofError();
    done += static_cast<size_t>(n);
  }
  return Status();
}

// O_NONBLOCK makes the open of a FIFO return at once instead of waiting for
// a writer; the descriptor's own type then decides, so nothing can change
// between a look at the path and the open.
Result<File> File::openRead(const std::string& path) {
  Result<File> file = openWith(path, O_RDONLY | O_NONBLOCK, 0);
  // The File already owns the descriptor, so each early return below closes it through the
  // destructor.
  if (!file.ok()) return file;
  const int fd = file->nativeDescriptor();
  struct stat st;
  if (::fstat(fd, &st) != 0) return osError("open", path, errno);
  // A read-only open of a folder succeeds on POSIX, so folders have to be turned away here.
  if (S_ISDIR(st.st_mode)) return osError("open", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return notAFileError("open", path);
  // The flag was needed only for the open itself. The other status flags are read first and
  // written back unchanged.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return osError("open", path, errno);
  }
  return file;
}
Result<File> File::openReadWrite(const std::string& path) { return openWith(path, O_RDWR, 0); }
Result<File> File::create(const std::string& path, unsigned mode) {
  return openWith(path, O_RDWR | O_CREAT | O_TRUNC, mode);
}

Result<File> File::createNew(const std::string& path, unsigned mode) {
  // O_EXCL makes the check and the creation one step, so two programs cannot both create the name.
  // A symbolic link there also makes it fail, even one that leads nowhere.
  return openWith(path, O_RDWR | O_CREAT | O_EXCL, mode);
}

int File::nativeDescriptor() const { return static_cast<int>(handle_); }

Result<FileInfo> File::info() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return osError("stat", path_, errno);
  return infoFrom(st);
}

void File::closeQuietly() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Status File::systemClose() {
  if (handle_ < 0) return fileError("close", path_, "file already closed");
  int fd = static_cast<int>(handle_);
  // Cleared before the close, whatever its outcome: the system may give the same number to another
  // file at once, and a second close from the destructor would hit that one.
  handle_ = -1;
  // On Linux the descriptor is already released when close reports EINTR, so this counts as closed
  // and is not tried again.
  if (::close(fd) != 0 && errno != EINTR) return osError("close", path_, errno);
  return Status();
}

Result<size_t> File::systemRead(std::span<uint8_t> buffer) {
  // One call gives at most 1 GiB, even for a larger buffer, so a caller that needs it all must
  // loop as readFull does.
  const size_t want = std::min(buffer.size(), kMaxTransfer);
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer.data(), want);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return osError("read", path_, errno);
  }
}

Status File::systemWrite(std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    const size_t want = std::min(data.size() - done, kMaxTransfer);
    ssize_t n = ::write(static_cast<int>(handle_), data.data() + done, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", path_, errno);
    }
    // A write may take only part of the data; the next one goes on from there. When a later call
    // fails, the bytes already written stay in the file and its position has moved past them.
    done += static_cast<size_t>(n);
  }
  return Status();
}

Status File::systemSetSize(int64_t size) {
  if (size < 0) return osError("truncate", path_, EINVAL);
  int rc;
  do {
    rc = ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return osError("truncate", path_, errno);
  return Status();
}

Status File::systemSync() {
  int rc;
  do {
    rc = ::fsync(static_cast<int>(handle_));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return osError("write", path_, errno);
  return Status();
}

void File::systemStartWriteBack() {
#ifdef __linux__
  // The system takes the writes only as fast as the disk empties its queue,
  // so they are handed over on a thread of their own, through a descriptor
  // of its own that the file's close does not wait for. They only start
  // there: an error shows in the sync that must follow.
  const int descriptor = ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return;
  try {
    // The descriptor is captured by value because this function returns without waiting for the
    // thread. It is closed exactly once: by the thread if that starts, else by the handler below.
    std::thread([descriptor] {
      (void)::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
      ::close(descriptor);
    }).detach();
  } catch (const std::system_error&) {
    ::close(descriptor);  // no thread to be had: the sync does it all
  }
#endif
}

Status syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osError("open", folder, errno);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // Saved before the close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  // Some file systems cannot flush a folder (EINVAL) and keep its names
  // safe by other means; nothing more can be done there.
  if (rc != 0 && err != EINVAL) return osError("write", folder, err);
  return Status();
}

Result<FileInfo> statPath(const std::string& path) {
  struct stat st;
  // Follows links, so the result describes the target, and a link that leads nowhere is an error.
  if (::stat(path.c_str(), &st) != 0) return osError("stat", path, errno);
  return infoFrom(st);
}

Result<FileInfo> lstatPath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return osError("lstat", path, errno);
  return infoFrom(st);
}

DirectoryListing listDirectory(const std::string& path) {
  DirectoryListing listing;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    listing.status = osError("open", path, errno);
    return listing;
  }
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end. Only
    // a cleared errno tells the two apart.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) listing.status = osError("readdirent", path, errno);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry& listed =
        listing.entries.emplace_back(DirectoryEntry{std::string(name), std::nullopt});
    struct stat st;
    // Asks relative to the open folder, so a rename of the folder meanwhile does no harm. A link
    // is described itself, and a failure leaves this entry without information but keeps the
    // listing going.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      listed.info = infoFrom(st);
  }
  ::closedir(dir);
  return listing;
}

Status makeDirectories(const std::string& path, unsigned mode) {
  // Fast path: the parent exists, as it usually does.
  if (::mkdir(path.c_str(), mode) == 0) return Status();
  int err = errno;
  if (err == EEXIST) {
    // This stat follows links, so a link to a folder counts as an existing folder. Anything else
    // under that name, or a failed stat, is reported as ENOTDIR.
    Result<FileInfo> info = statPath(path);
    if (info.ok() && info->isDirectory) return Status();
    return osError("mkdir", path, ENOTDIR);
  }
  if (err != ENOENT) return osError("mkdir", path, err);
  std::string parent = paths::posix::dir(path);
  // For /a/b/c where only /a exists, the first mkdir fails with ENOENT, the call for /a/b creates
  // that folder, and the mkdir below then makes c. The three tests end the recursion at the top of
  // the path.
  if (parent != path && parent != "." && parent != "/") {
    Status s = makeDirectories(parent, mode);
    if (!s.ok()) return s;
  }
  // Another program may have created the folder since the first attempt, so an existing name is no
  // error here.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return osError("mkdir", path, errno);
  return Status();
}

Status makeNewDirectory(const std::string& path, unsigned mode) {
  const std::string parent = paths::posix::dir(path);
  if (parent != path && parent != "." && parent != "/") {
    // The parents may exist already; only the last element has to be new.
    if (Status s = makeDirectories(parent, mode); !s.ok()) return s;
  }
  if (::mkdir(path.c_str(), mode) == 0) return Status();
  const int err = errno;
  Status failed = osError("mkdir", path, err);
  // The text stays the same, but the kind lets a caller tell a taken name from other failures
  // without reading the message.
  return err == EEXIST ? Status::error(failed.message(), ErrorKind::kAlreadyExists) : failed;
}

Status removeDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return osError("rmdir", path, errno);
  return Status();
}

// The system's realpath allocates its answer, so no length limit applies.
Result<std::string> realPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return osError("realpath", path, errno);
  std::string text(resolved);
  ::free(resolved);
  return text;
}

// Grows its buffer until the whole path fits: a path may be longer than PATH_MAX.
Result<std::string> currentDirectory() {
  for (std::string buffer(256, '\0');; buffer.resize(buffer.size() * 2)) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(strlen(buffer.c_str()));
      return buffer;
    }
    // Only ERANGE means that the buffer is too small: a path of 300 characters fails at 256 bytes
    // and fits at 512.
    if (errno != ERANGE) return osError("getwd", "", errno);
  }
}

// POSIX paths have no drives, so the path makes no difference.
Result<std::string> currentDirectoryFor(std::string_view) { return currentDirectory(); }

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return osError("remove", path, errno);
  return Status();
}

}  // namespace patcher::platform
