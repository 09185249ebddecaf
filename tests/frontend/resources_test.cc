// The built patcher.exe carries its manifest and version resource, read
// back the way Windows reads them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Forward slashes from the build become backslashes here, because LoadLibraryExW expects
// backslashes in a path.
std::wstring executable() {
  std::string path = PATCHER_EXECUTABLE;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return std::wstring(path.begin(), path.end());  // the build folder's path is ASCII
}

TEST(Resources, ManifestAsksForNoElevationAllWindowsAndLongPaths) {
  // Mapping the program as data keeps its code from running while its resources stay readable.
  HMODULE module = LoadLibraryExW(executable().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // Windows takes an executable's own manifest from resource id 1, so one stored under another id
  // has to fail here.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr) << "no manifest";
  const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
  // The resource has no terminating zero, so its size bounds the copy, and the copy must be made
  // before FreeLibrary unmaps the bytes.
  const std::string manifest(data, SizeofResource(module, found));
  FreeLibrary(module);

  const struct {
    const char* what;
    const char* text;
  } wanted[] = {
      {"asInvoker", "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"},
      {"Windows 7", "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"},
      {"Windows 8", "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"},
      {"Windows 8.1", "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"},
      {"Windows 10 and 11", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"},
      {"longPathAware",
       "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"},
  };
  // The search is literal, so different spacing or attribute order in the manifest fails even if
  // the meaning is the same.
  for (const auto& w : wanted)
    EXPECT_NE(manifest.find(w.text), std::string::npos) << w.what << "\n" << manifest;
}

TEST(Resources, VersionResourceNamesTheProgramAndTheProjectVersion) {
  const std::wstring path = executable();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  // VerQueryValueW gives a pointer into block, not a copy, so block must outlive this pointer and
  // the texts read below.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Major fills the high 16 bits and minor the low ones, so 1.2 is 0x00010002. Patch fills the
  // high half of the next word, whose low half must be 0.
  EXPECT_EQ(fixed->dwFileVersionMS, (DWORD{PATCHER_VERSION_MAJOR} << 16) | PATCHER_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD{PATCHER_VERSION_PATCH} << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // Reads one string of the U.S. English (0409), Unicode (04B0) table. A missing or empty entry
  // gives an empty string, so the checks below fail instead of following a null pointer.
  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) ||
        chars == 0) {
      return std::string();
    }
    std::wstring wide(value);
    return std::string(wide.begin(), wide.end());  // the texts are ASCII
  };
  EXPECT_EQ(text(L"FileVersion"), PATCHER_VERSION);
  EXPECT_EQ(text(L"ProductVersion"), PATCHER_VERSION);
  EXPECT_EQ(text(L"OriginalFilename"), "patcher.exe");
  // The wording of these two may change, but they must be present and not empty.
  EXPECT_NE(text(L"ProductName"), "");
  EXPECT_NE(text(L"FileDescription"), "");
}

}  // namespace
