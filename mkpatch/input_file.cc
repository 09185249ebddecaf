/*
 * Opens inputs in three steps: stat the path, open it, then query the open handle, whose size is
 * the one handed on. Reopening repeats them all and then compares that size with the earlier one.
 * Each failure returns at once as a Status, so a caller holding an InputFile has a regular file.
 */
#include "mkpatch/input_file.h"
#include "patcher/text/shown_name.h"

namespace mkpatch {

using patcher::Result;
using patcher::Status;
namespace platform = patcher::platform;

namespace {

Status notRegular(std::string_view option, const std::string& path) {
  return Status::error(std::string(option) +
                       " is not a regular file: " + patcher::text::shownName(path));
}

}  // namespace

Result<InputFile> openInput(std::string_view option, const std::string& path,
                            platform::FileSystem& fs) {
  Result<platform::FileInfo> named = fs.stat(path);
  if (!named.ok()) return named.status();
  if (!named->isRegular) return notRegular(option, path);
  Result<platform::File> file = fs.openRead(path);
  if (!file.ok()) return file.status();
  // The name may have been given to something else in between.
  Result<platform::FileInfo> opened = file->info();
  if (!opened.ok()) return opened.status();
  if (!opened->isRegular) return notRegular(option, path);
  return InputFile{std::move(file).value(), opened->size};
}

Result<InputFile> reopenInput(std::string_view option, const std::string& path, int64_t bytes,
                              platform::FileSystem& fs) {
  Result<InputFile> input = openInput(option, path, fs);
  if (!input.ok()) return input.status();
  // Only the length is compared: 4096 bytes replaced by 4096 others pass, so content must be
  // checked separately.
  if (input->bytes != bytes) return changedSize(option, path, bytes, input->bytes);
  return input;
}

// Both sizes are int64_t, so swapping them compiles and merely reverses the message.
Status changedSize(std::string_view option, const std::string& path, int64_t bytes, int64_t now) {
  return Status::error(std::string(option) + " changed size while mkpatch was running: " +
                       patcher::text::shownName(path) + " (" + std::to_string(bytes) +
                       " bytes, now " + std::to_string(now) + ")");
}

}  // namespace mkpatch
