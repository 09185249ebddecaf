// Files through the operating system, with 64-bit offsets and the program's
// error texts ("open PATH: CAUSE", "readat PATH: negative offset", "EOF", ...).
// On Windows every path goes through the wide-character API.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::platform {

struct FileInfo {
  bool isDirectory = false;
  bool isLink = false;
  // A file of bytes: not a folder, a link, a device, a pipe or a socket.
  bool isRegular = false;
  int64_t size = 0;
  // Which file it is on which device, where the system tells (POSIX stat):
  // the same for every path that reaches it, through links and bind mounts
  // alike. Both 0 where it is not known (Windows).
  uint64_t device = 0;
  uint64_t fileNumber = 0;
};

// Whether both name the same file, as far as their information knows.
inline bool sameFile(const FileInfo& a, const FileInfo& b) {
  return a.fileNumber != 0 && a.device == b.device && a.fileNumber == b.fileNumber;
}

class FileSystem;
class SystemFileSystem;
FileSystem& systemFileSystem();

// An open file. Move-only; the destructor closes silently, so close() is
// only needed where the close's own error matters (a file that was written).
// Its reads, writes, size changes, flushes and close go through the file
// system that opened it (file_system.h); the static openings here are the
// operating system's own, and give files of systemFileSystem().
class File {
 public:
  // A regular file only: a device, pipe or socket is refused (notAFileError)
  // without waiting for a writer or touching the device's data, since
  // reading one could block or never end.
  static Result<File> openRead(const std::string& path);
  // An existing file, for reading and writing; never created here.
  static Result<File> openReadWrite(const std::string& path);
  // Read-write, created when missing, truncated when present. `mode` is the
  // permission bits (narrowed by the umask); Windows makes a plain writable file.
  static Result<File> create(const std::string& path, unsigned mode);
  // Read-write, created new; fails when anything already has that name.
  static Result<File> createNew(const std::string& path, unsigned mode);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  const std::string& path() const { return path_; }

  // Up to buffer.size() bytes from the current position; 0 means end of file.
  Result<size_t> read(std::span<uint8_t> buffer);
  // Exactly buffer.size() bytes: "EOF" when the file had nothing left,
  // "unexpected EOF" when it ended part way. An empty buffer always succeeds.
  Status readFull(std::span<uint8_t> buffer);
  // Exactly buffer.size() bytes at `offset`; "EOF" when the file ends first,
  // "readat PATH: negative offset" for offset < 0 (checked even for an empty buffer).
  Status readAt(std::span<uint8_t> buffer, int64_t offset);
  // All bytes at the current position.
  Status write(std::span<const uint8_t> data);
  // All bytes at `offset`; "writeat PATH: negative offset" for offset < 0.
  Status writeAt(std::span<const uint8_t> data, int64_t offset);
  // Cut, or extend with zero bytes.
  Status setSize(int64_t size);
  // Puts the file's data, written through any handle, on the disk
  // (fsync, FlushFileBuffers), so that it survives a power cut. The data
  // did not reach the disk when it fails, so the error reads as a write's:
  // "write PATH: CAUSE".
  Status sync();
  // Starts putting the data written so far on the disk and returns at once
  // (Linux: sync_file_range on a thread of its own), so that a later sync()
  // finds little left to do: for a file that is complete. A hint only, with
  // nothing to report: whatever fails on the way fails that sync(). Nothing
  // on Windows, whose flush has no form that does not wait.
  void startWriteBack();
  // Closes and reports the close's error; the file is closed afterwards either way.
  Status close();

  // What the open file is now (the file itself: no link is involved);
  // error "stat PATH: CAUSE".
  Result<FileInfo> info() const;

  // The raw descriptor (POSIX) for kernel-side copies; -1 elsewhere.
  int nativeDescriptor() const;

  // Wraps a handle that the platform code opened.
  static File adopt(std::string path, intptr_t handle);

 private:
  friend class FileSystem;
  friend class SystemFileSystem;

  // The system's own operations behind read, readAt, write, writeAt,
  // setSize, sync, startWriteBack and close, one implementation per platform.
  Result<size_t> systemRead(std::span<uint8_t> buffer);
  Status systemReadAt(std::span<uint8_t> buffer, int64_t offset);
  Status systemWrite(std::span<const uint8_t> data);
  Status systemWriteAt(std::span<const uint8_t> data, int64_t offset);
  Status systemSetSize(int64_t size);
  Status systemSync();
  void systemStartWriteBack();
  Status systemClose();

  File(std::string path, intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void closeQuietly();

  std::string path_;      // as passed by the caller, for error texts
  intptr_t handle_ = -1;  // fd on POSIX, HANDLE on Windows; -1 when closed
  // Where the operations go; set at the opening, moved with the handle.
  FileSystem* fileSystem_ = &systemFileSystem();
};

// "OP PATH: a device, pipe or socket, not a file": the program reads only
// regular files.
Status notAFileError(std::string_view op, std::string_view path);

// A folder's entry, with its own information as FileSystem::lstat gives it,
// taken from the listing itself where the system gives it there (Windows),
// else asked once per entry; none when the entry could not be asked about
// (it went away in between).
struct DirectoryEntry {
  std::string name;
  std::optional<FileInfo> info;
};

// A folder's entries (not "." or ".."), in the order the system gives them
// (FileSystem::listDirectory). A folder read only part way gives the
// entries read so far and the error.
struct DirectoryListing {
  std::vector<DirectoryEntry> entries;
  Status status;
};

// Whether a file's reads take the reading thread's own time at about a
// digest's rate, so that hashing or writing one block beside the next
// block's read pays even for a plain file: true where the reads are copies
// made on the thread that asks (the web page's files) and a second thread
// can be had.
bool readsTakeTheReadersTime();

// The running executable's own path, if the system tells it.
std::optional<std::string> executablePath();

// The current working directory.
Result<std::string> currentDirectory();

// The folder that a relative `path` starts from: on Windows, drive D's own
// current folder for a drive-relative "D:x" (as Windows resolves it), else
// the current working directory. Error "getwd: CAUSE".
Result<std::string> currentDirectoryFor(std::string_view path);

}  // namespace patcher::platform
