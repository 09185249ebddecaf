#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "patcher/platform/paths.h"

namespace patcher::test_support {
namespace {

// Paths in the program are UTF-8 on every platform.
std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32
// The library's removal goes through plain paths, which Windows limits to 260
// characters and in which a name ending in a dot or a space is not itself
// (the library can then loop for ever); the extended form has neither fault.
void removeTree(const std::wstring& extended) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((extended + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = extended + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        removeTree(path);
      } else if (!DeleteFileW(path.c_str())) {
        RemoveDirectoryW(path.c_str());  // a link to a folder
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(extended.c_str());
}
#endif

}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::filesystem::path dir =
      base / ("patcher-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  const std::u8string utf8 = dir.u8string();
  path_.assign(utf8.begin(), utf8.end());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
#ifdef _WIN32
  removeTree(L"\\\\?\\" + fsPath(path_).wstring());
#else
  std::filesystem::remove_all(path_, ignored);
#endif
}

std::string TempDir::file(const std::string& name) const {
  return path_ + paths::kSeparator + name;
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace patcher::test_support
