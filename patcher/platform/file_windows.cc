#include <windows.h>

#include <algorithm>
#include <climits>

#include "patcher/platform/file.h"
#include "patcher/platform/system_files.h"
#include "patcher/platform/paths.h"
#include "patcher/platform/utf16_windows.h"
#include "patcher/platform/windows_rules.h"

namespace patcher::platform {
namespace {

// Must be called straight after the failed call, before anything else that could set the thread's
// last error.
Status lastError(std::string_view op, std::string_view path) {
  return fileError(op, path, describeError(GetLastError()));
}

HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// ReadFile and WriteFile take 32-bit lengths.
constexpr size_t kMaxTransfer = 1u << 30;

void pauseFor(uint32_t milliseconds) { Sleep(milliseconds); }

// Runs a file call (true on success) again while another program holds the
// file for a moment, as a scanner or sync client does right after a write.
// GetLastError() afterwards is the last try's.
template <typename Call>
bool whileHeldRetry(Call call) {
  // Turns the call's true or false into the error code that retryWhileHeld works with, 0 meaning
  // success.
  const DWORD code = windows::retryWhileHeld(
      [&]() -> unsigned long { return call() ? 0 : GetLastError(); }, pauseFor);
  // Put back because work done after the last try may have changed it, and callers go on to use
  // lastError.
  SetLastError(code);
  return code == 0;
}

Result<File> openWith(const std::string& path, DWORD access, DWORD disposition) {
  const std::wstring wide = toWidePath(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  // The path is widened once, outside the retried call. Sharing read, write and delete lets other
  // programs use, rename or delete the file while it is open here; without FILE_SHARE_DELETE a
  // rename or removal would fail until the handle is closed.
  const bool opened = whileHeldRetry([&] {
    handle = CreateFileW(wide.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (!opened) return lastError("open", path);
  return File::adopt(path, reinterpret_cast<intptr_t>(handle));
}

// Splits a 64-bit offset into the two 32-bit halves that Win32 takes. An offset of 5 GiB,
// 0x140000000, gives Offset 0x40000000 and OffsetHigh 1.
OVERLAPPED at(int64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return overlapped;
}

}  // namespace

// A device or pipe is refused before it is opened, since even an open can
// reach it (a pipe's server sees a client); what only the open tells (a DOS
// device name) is refused by the handle's type.
Result<File> File::openRead(const std::string& path) {
  if (paths::windows::namesDevice(path)) return notAFileError("open", path);
  Result<File> file = openWith(path, GENERIC_READ, OPEN_EXISTING);
  // On refusal, `file` goes out of scope and closes the handle.
  if (file.ok() && GetFileType(asHandle(file->handle_)) != FILE_TYPE_DISK) {
    return notAFileError("open", path);
  }
  return file;
}

Result<File> File::openReadWrite(const std::string& path) {
  return openWith(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

// Windows has no permission bits of this kind; `mode` only decides whether
// the file is writable, and every caller asks for a writable one.
Result<File> File::create(const std::string& path, unsigned) {
  // CREATE_ALWAYS empties a file that is already there.
  return openWith(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
}

Result<File> File::createNew(const std::string& path, unsigned) {
  // CREATE_NEW fails if the name exists, with test and creation in one step, as O_EXCL does on
  // POSIX.
  return openWith(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
}

// Windows files have a HANDLE and no descriptor, so callers get -1 and must be ready for it.
int File::nativeDescriptor() const { return -1; }

// A disk file that is not a folder is regular; consoles, pipes and devices
// report another type.
Result<FileInfo> File::info() const {
  HANDLE handle = asHandle(handle_);
  FileInfo info;
  // Not an error: the caller gets a FileInfo left at its defaults.
  if (GetFileType(handle) != FILE_TYPE_DISK) return info;
  BY_HANDLE_FILE_INFORMATION data{};
  if (!GetFileInformationByHandle(handle, &data)) return lastError("stat", path_);
  info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = windows::isRegularFile(data.dwFileAttributes, 0);
  // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
  // undefined. High 1 and low 5 give 4294967301 bytes.
  info.size = static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
  return info;
}

void File::closeQuietly() {
  // Compared with -1, which is INVALID_HANDLE_VALUE, and not by sign: a handle is a pointer-sized
  // value, not a small non-negative number as on POSIX.
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  handle_ = -1;
}

Status File::systemClose() {
  if (handle_ == -1) return fileError("close", path_, "file already closed");
  HANDLE handle = asHandle(handle_);
  // Cleared first, so that after a failed close the destructor does not try the same handle again.
  handle_ = -1;
  if (!CloseHandle(handle)) return lastError("close", path_);
  return Status();
}

Result<size_t> File::systemRead(std::span<uint8_t> buffer) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
  if (!ReadFile(asHandle(handle_), buffer.data(), want, &got, nullptr)) {
    const DWORD err = GetLastError();
    // A pipe whose writer has closed its end reports ERROR_BROKEN_PIPE. Both codes become a count
    // of 0, the end-of-file sign that readFull expects.
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return size_t{0};
    return fileError("read", path_, describeError(err));
  }
  return static_cast<size_t>(got);
}

Status File::systemReadAt(std::span<uint8_t> buffer, int64_t offset) {
  if (offset < 0) return fileError("readat", path_, "negative offset");
  size_t done = 0;
  while (done < buffer.size()) {
    // The offset is worked out afresh for each piece. On a synchronous handle, such as openWith
    // makes, a read at an offset also moves the handle's file pointer, so unlike pread it affects
    // a sequential read that follows.
    OVERLAPPED overlapped = at(offset + static_cast<int64_t>(done));
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(buffer.size() - done, kMaxTransfer));
    if (!ReadFile(asHandle(handle_), buffer.data() + done, want, &got, &overlapped)) {
      const DWORD err = GetLastError();
      // A read that starts at or past the end fails with this code when an offset is given, where
      // a sequential read succeeds with 0 bytes. Both forms are turned into eofError, even after
      // earlier pieces were filled.
      if (err == ERROR_HANDLE_EOF) return eofError();
      return fileError("readat", path_, describeError(err));
    }
    if (got == 0) return eofError();
    done += got;
  }
  return Status();
}

Status File::systemWrite(std::span<const uint8_t> data) {
  size_t done = 0;
  // Continues after the bytes WriteFile reports as taken. Empty data makes no call and succeeds.
  while (done < data.size()) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min(data.size() - done, kMaxTransfer));
    if (!WriteFile(asHandle(handle_), data.data() + done, want, &put, nullptr)) {
      return lastError("write", path_);
    }
    done += put;
  }
  return Status();
}

Status File::systemWriteAt(std::span<const uint8_t> data, int64_t offset) {
  if (offset < 0) return fileError("writeat", path_, "negative offset");
  // Subtracting avoids the overflow that offset + size could cause, and guarantees that offset +
  // done stays in range throughout the loop. With 10 bytes, the highest offset accepted is
  // INT64_MAX - 10.
  if (offset > INT64_MAX - static_cast<int64_t>(data.size())) {
    return fileError("writeat", path_, describeError(ERROR_INVALID_PARAMETER));
  }
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED overlapped = at(offset + static_cast<int64_t>(done));
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min(data.size() - done, kMaxTransfer));
    if (!WriteFile(asHandle(handle_), data.data() + done, want, &put, &overlapped)) {
      return lastError("writeat", path_);
    }
    done += put;
  }
  return Status();
}

Status File::systemSetSize(int64_t size) {
  if (size < 0) return fileError("truncate", path_, describeError(ERROR_INVALID_PARAMETER));
  // Sets the length directly, without moving the file pointer as the SetFilePointerEx and
  // SetEndOfFile pair would.
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(asHandle(handle_), FileEndOfFileInfo, &info, sizeof info)) {
    return lastError("truncate", path_);
  }
  return Status();
}

Status File::systemSync() {
  // Needs a handle with write access, so a File from openRead fails here.
  if (!FlushFileBuffers(asHandle(handle_))) return lastError("write", path_);
  return Status();
}

void File::systemStartWriteBack() {}

// Reports success without touching the folder, which lets flushToDisk run the same steps on both
// systems.
Status syncFolder(const std::string&) { return Status(); }

// Asks for no access rights, which is enough to read attributes and does not need permission to
// read the data. FILE_FLAG_BACKUP_SEMANTICS is what allows CreateFileW to open a folder.
Result<FileInfo> statPath(const std::string& path) {
  if (paths::windows::namesDevice(path)) return FileInfo{};  // neither a folder nor a file
  // Opening the path itself follows links to their target, as a stat must.
  HANDLE handle = CreateFileW(toWidePath(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("stat", path);
  BY_HANDLE_FILE_INFORMATION data{};
  const BOOL ok = GetFileInformationByHandle(handle, &data);
  // Saved before GetFileType and CloseHandle, which may replace it. It has meaning only when `ok`
  // is false.
  const DWORD err = GetLastError();
  const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  if (!ok) return fileError("stat", path, describeError(err));
  FileInfo info;
  info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The link, if any, was followed: its target's reparse tag is not a link's.
  info.isRegular = onDisk && windows::isRegularFile(data.dwFileAttributes, 0);
  info.size = static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
  return info;
}

// The portable rules in windows_rules.h have their own copies of these values. The build stops
// here if one disagrees with the Windows headers. The surrogate constant is tested through the
// macro, since it is a bit within a tag and not a whole tag.
static_assert(windows::kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(windows::kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(IsReparseTagNameSurrogate(windows::kReparseTagNameSurrogate));
static_assert(windows::kAttributeDevice == FILE_ATTRIBUTE_DEVICE);
static_assert(windows::kReparseTagAfUnix == IO_REPARSE_TAG_AF_UNIX);

Result<FileInfo> lstatPath(const std::string& path) {
  if (paths::windows::namesDevice(path)) return FileInfo{};  // neither a folder nor a file
  const std::wstring wide = toWidePath(path);
  // Describes the path itself and does not follow a link, and needs no handle. Only a reparse
  // point takes the second, slower step below.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
    return lastError("lstat", path);
  FileInfo info;
  uint32_t reparseTag = 0;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The tag tells a link from a cloud placeholder or a deduplicated file;
    // the open reads it without following the point or fetching any data.
    // A tag that cannot be read counts as a link: better passed over than followed.
    HANDLE handle = CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // The order of the two conditions keeps the query from running on a handle that failed to
    // open. If either fails, `tag` stays zero.
    const bool tagRead =
        handle != INVALID_HANDLE_VALUE &&
        GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    info.isLink = !tagRead || windows::isLink(tag.FileAttributes, tag.ReparseTag);
    reparseTag = tag.ReparseTag;
  }
  // A link to a folder carries the directory attribute too. Clearing isDirectory for links keeps a
  // caller that walks folders by this flag from going through the link, and matches lstat on
  // POSIX, where a link is only a link.
  info.isDirectory = !info.isLink && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !info.isLink && windows::isRegularFile(data.dwFileAttributes, reparseTag);
  info.size = static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
  return info;
}

DirectoryListing listDirectory(const std::string& path) {
  DirectoryListing listing;
  // The search takes a pattern, not a folder: a path ending in "\data" becomes "\data\*", and one
  // ending in "\data\" gets just the star. A separator is not added to an empty path, since that
  // would name the root of the drive.
  std::wstring pattern = toWidePath(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here, and the large fetch
  // asks for more entries per query. Both make big folders faster to list.
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    listing.status = lastError("open", path);
    return listing;
  }
  // The find call has already delivered the first entry, so the body runs before the first
  // FindNextFileW. `continue` in a do-while jumps to the condition and thus still moves on to the
  // next entry.
  do {
    std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    // dwReserved0 holds the reparse tag when the entry is a reparse point.
    listing.entries.push_back(DirectoryEntry{
        toUtf8(name), windows::listedEntry(entry.dwFileAttributes, entry.nFileSizeHigh,
                                           entry.nFileSizeLow, entry.dwReserved0)});
  } while (FindNextFileW(find, &entry));
  // The loop ends both at the last entry and on an error, and only the code tells which. It is
  // saved before FindClose. After an error the entries found so far stay in the listing.
  const DWORD err = GetLastError();
  if (err != ERROR_NO_MORE_FILES) listing.status = fileError("readdir", path, describeError(err));
  FindClose(find);
  return listing;
}

Status makeDirectories(const std::string& path, unsigned) {
  if (CreateDirectoryW(toWidePath(path).c_str(), nullptr)) return Status();
  const DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS) {
    // statPath follows links, so a link to a folder passes. A file of this name keeps the "already
    // exists" error.
    Result<FileInfo> info = statPath(path);
    if (info.ok() && info->isDirectory) return Status();
    return fileError("mkdir", path, describeError(err));
  }
  if (err != ERROR_PATH_NOT_FOUND) return fileError("mkdir", path, describeError(err));
  // ERROR_PATH_NOT_FOUND means that a parent is missing, so the parent is made by the same
  // function and the path tried again. A parent equal to the path, or ".", leaves nothing further
  // up to make and ends the recursion.
  const std::string parent = paths::windows::dir(path);
  if (parent != path && parent != ".") {
    Status s = makeDirectories(parent, 0);
    if (!s.ok()) return s;
  }
  // Another process may have made the folder since the first try, so an existing one counts as
  // success.
  if (!CreateDirectoryW(toWidePath(path).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return lastError("mkdir", path);
  }
  return Status();
}

Status makeNewDirectory(const std::string& path, unsigned) {
  const std::string parent = paths::windows::dir(path);
  if (parent != path && parent != ".") {
    if (Status s = makeDirectories(parent, 0); !s.ok()) return s;
  }
  if (CreateDirectoryW(toWidePath(path).c_str(), nullptr)) return Status();
  const DWORD err = GetLastError();
  Status failed = fileError("mkdir", path, describeError(err));
  return err == ERROR_ALREADY_EXISTS ? Status::error(failed.message(), ErrorKind::kAlreadyExists)
                                     : failed;
}

Status removeDirectory(const std::string& path) {
  const std::wstring wide = toWidePath(path);
  if (whileHeldRetry([&] { return RemoveDirectoryW(wide.c_str()) != 0; })) return Status();
  return lastError("rmdir", path);
}

// Opened with no access at all, which a folder allows (backup semantics);
// the final path then has every link, junction and mount resolved.
Result<std::string> realPath(const std::string& path) {
  HANDLE handle = CreateFileW(toWidePath(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("realpath", path);
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length < buffer.size()) break;
    buffer.resize(length);  // the size it needs, with its terminator
  }
  const DWORD err = GetLastError();
  CloseHandle(handle);
  if (length == 0) return fileError("realpath", path, describeError(err));
  buffer.resize(length);
  return windows::fromFinalPath(toUtf8(buffer));
}

bool readsTakeTheReadersTime() { return false; }

std::optional<std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // When the buffer is too small the call fills it and returns its full size, so a length below
    // the size is the proof that the path is whole.
    if (length < buffer.size()) {
      buffer.resize(length);
      return toUtf8(buffer);
    }
    // Bounds the growth, as Windows paths stay below 32768 characters. From 260 the sizes double
    // to 520, 1040 and on to 33280, which is the last one tried.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> currentDirectory() {
  // With no buffer the call returns the size needed, terminator included; the second call returns
  // the length without it. For "C:\work" that is 8, then 7.
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring buffer(length, L'\0');
  const DWORD written = GetCurrentDirectoryW(length, buffer.data());
  // A count that is not below `length` means the current folder changed to a longer one between
  // the two calls, so the buffer does not hold it.
  if (written == 0 || written >= length) return lastError("getwd", "");
  buffer.resize(written);
  return toUtf8(buffer);
}

// GetFullPathNameW of "D:" is drive D's current folder, which the system
// keeps per drive; of "." the process's.
Result<std::string> currentDirectoryFor(std::string_view path) {
  // Only a drive-relative path such as "D:notes" goes on, and just its "D:" is looked up.
  // "D:\notes" and "notes" take the process's current folder.
  if (!(path.size() >= 2 && path[1] == ':') || paths::windows::isAbsolute(path))
    return currentDirectory();
  const std::wstring drive = toWide(path.substr(0, 2));
  const DWORD length = GetFullPathNameW(drive.c_str(), 0, nullptr, nullptr);
  std::wstring folder(length, L'\0');
  // The second call is skipped when the first one failed, so that lastError still reports the
  // first failure.
  const DWORD written =
      length == 0 ? 0 : GetFullPathNameW(drive.c_str(), length, folder.data(), nullptr);
  if (written == 0 || written >= length) return lastError("getwd", "");
  folder.resize(written);
  return toUtf8(folder);
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
Status renameNoReplace(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = toWidePath(from);
  const std::wstring wideTo = toWidePath(to);
  // Flags of 0 also leave out MOVEFILE_COPY_ALLOWED, so moving a file to another volume fails
  // instead of turning into a copy and a delete. The error names `from`, even when the target is
  // the cause.
  if (whileHeldRetry([&] { return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0) != 0; }))
    return Status();
  return lastError("rename", from);
}

Status removeFile(const std::string& path) {
  const std::wstring wide = toWidePath(path);
  // DeleteFileW removes files and not folders, and a read-only file is refused. Success may come
  // before the name is gone: while another handle that shares deletion is open, the file can
  // linger until that handle is closed.
  if (whileHeldRetry([&] { return DeleteFileW(wide.c_str()) != 0; })) return Status();
  return lastError("remove", path);
}

}  // namespace patcher::platform
