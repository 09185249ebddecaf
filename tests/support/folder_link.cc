#include "tests/support/folder_link.h"

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "patcher/platform/utf16_windows.h"
#endif

namespace patcher::test_support {
namespace {

std::filesystem::path libraryPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Whether nothing is at `path` any more, not even a dangling link.
bool gone(const std::string& path) {
  std::error_code error;
  return !std::filesystem::exists(std::filesystem::symlink_status(libraryPath(path), error));
}

#ifdef _WIN32
// Wine's own export, absent on Windows: the host's name of a Windows path.
using UnixNameOf = char*(CDECL*)(const wchar_t*);

UnixNameOf wineUnixNames() {
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) return nullptr;
  return reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::string unixName(UnixNameOf unixNameOf, const std::string& path) {
  const std::wstring wide = platform::toWide(path);
  char* name = unixNameOf(wide.c_str());
  if (name == nullptr) return {};
  std::string text(name);
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// Runs the host's `command` (Wine starts a host program named by its host
// path as a process of its own), then waits until `done` holds: the handle
// of a host program tells nothing of its end.
bool runOnHost(const std::string& command, const std::function<bool()>& done) {
  std::wstring line = platform::toWide(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int tries = 0; tries < 1000; ++tries) {
    if (done()) return true;
    Sleep(10);
  }
  return false;
}

bool hostLink(const std::string& target, const std::string& link) {
  const UnixNameOf unixNameOf = wineUnixNames();
  if (unixNameOf == nullptr) return false;
  const std::string from = unixName(unixNameOf, target);
  const std::string to = unixName(unixNameOf, link);
  if (from.empty() || to.empty()) return false;
  return runOnHost("/bin/ln -s \"" + from + "\" \"" + to + "\"", [&] {
    std::error_code error;
    return std::filesystem::is_directory(libraryPath(link), error);
  });
}

// Wine has no removal of a host's link to a folder either: the host's own.
bool hostUnlink(const std::string& link) {
  const UnixNameOf unixNameOf = wineUnixNames();
  if (unixNameOf == nullptr) return false;
  return runOnHost("/bin/rm \"" + unixName(unixNameOf, link) + "\"", [&] { return gone(link); });
}
#endif

}  // namespace

bool makeFolderLink(const std::string& target, const std::string& link) {
  std::error_code error;
  std::filesystem::create_directory_symlink(libraryPath(target), libraryPath(link), error);
  if (!error) return true;
#ifdef _WIN32
  return hostLink(target, link);
#else
  return false;
#endif
}

bool removeFolderLink(const std::string& link) {
  std::error_code error;
  std::filesystem::remove(libraryPath(link), error);
  if (gone(link)) return true;
#ifdef _WIN32
  return hostUnlink(link);
#else
  return false;
#endif
}

}  // namespace patcher::test_support
