// The Windows layer's decisions, checked on every host.
#include <gtest/gtest.h>

#include <string>

#include "patcher/platform/windows_rules.h"

namespace patcher::platform::windows {
namespace {

constexpr uint32_t kFile = 0x20;  // archive
constexpr uint32_t kFolder = kAttributeDirectory;
constexpr uint32_t kReparse = kAttributeReparsePoint;
constexpr uint32_t kPinned = 0x80000;            // FILE_ATTRIBUTE_PINNED
constexpr uint32_t kRecallOnOpen = 0x40000;      // FILE_ATTRIBUTE_RECALL_ON_OPEN
constexpr uint32_t kRecallOnDataAccess = 0x400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS

TEST(WindowsRulesTest, OnlyNameSurrogatesAreLinks) {
  const struct {
    const char* what;
    uint32_t attributes;
    uint32_t tag;
    bool link;
  } cases[] = {
      {"plain folder", kFolder, 0, false},
      {"plain file", kFile, 0, false},
      {"tag left over without the attribute", kFolder, 0xA000000C, false},
      {"symbolic link to a folder", kFolder | kReparse, 0xA000000C, true},    // IO_REPARSE_TAG_SYMLINK
      {"symbolic link to a file", kFile | kReparse, 0xA000000C, true},
      {"junction", kFolder | kReparse, 0xA0000003, true},                     // IO_REPARSE_TAG_MOUNT_POINT
      {"WSL symbolic link", kFile | kReparse, 0xA000001D, true},              // IO_REPARSE_TAG_LX_SYMLINK
      {"OneDrive folder", kFolder | kReparse | kRecallOnOpen, 0x9000601A, false},  // IO_REPARSE_TAG_CLOUD_6
      {"OneDrive file online only", kFile | kReparse | kRecallOnDataAccess, 0x9000001A, false},  // CLOUD
      {"OneDrive file always kept", kFile | kReparse | kPinned, 0x9000F01A, false},  // CLOUD_F
      {"OneDrive (older client)", kFolder | kReparse, 0x80000021, false},     // IO_REPARSE_TAG_ONEDRIVE
      {"deduplicated file", kFile | kReparse, 0x80000013, false},             // IO_REPARSE_TAG_DEDUP
      {"single-instance file", kFile | kReparse, 0x80000007, false},          // IO_REPARSE_TAG_SIS
      {"container-isolated folder", kFolder | kReparse, 0x90001018, false},   // IO_REPARSE_TAG_WCI_1
      {"app execution alias", kFile | kReparse, 0x8000001B, false},           // IO_REPARSE_TAG_APPEXECLINK
  };
  for (const auto& c : cases) EXPECT_EQ(isLink(c.attributes, c.tag), c.link) << c.what;
}

TEST(WindowsRulesTest, OnlyPlainFilesAreRegular) {
  const struct {
    const char* what;
    uint32_t attributes;
    uint32_t tag;
    bool regular;
  } cases[] = {
      {"plain file", kFile, 0, true},
      {"plain folder", kFolder, 0, false},
      {"device", kAttributeDevice, 0, false},
      {"symbolic link to a file", kFile | kReparse, 0xA000000C, false},
      {"WSL symbolic link", kFile | kReparse, 0xA000001D, false},
      {"OneDrive file online only", kFile | kReparse | kRecallOnDataAccess, 0x9000001A, true},
      {"deduplicated file", kFile | kReparse, 0x80000013, true},
      {"OneDrive folder", kFolder | kReparse | kRecallOnOpen, 0x9000601A, false},
      {"Unix socket", kFile | kReparse, kReparseTagAfUnix, false},
      {"WSL FIFO", kFile | kReparse, kReparseTagLxFifo, false},
      {"WSL character device", kFile | kReparse, kReparseTagLxCharacterDevice, false},
      {"WSL block device", kFile | kReparse, kReparseTagLxBlockDevice, false},
      {"FIFO tag left over without the attribute", kFile, kReparseTagLxFifo, true},
  };
  for (const auto& c : cases) EXPECT_EQ(isRegularFile(c.attributes, c.tag), c.regular) << c.what;
}

struct Installed {
  const char* english;    // nullptr: no English messages on this system
  const char* userOwn;    // nullptr: none in the user's language either
};

Installed installed;

std::string lookUp(unsigned long, uint32_t language) {
  const char* text = language == kLanguageEnglishUs ? installed.english
                     : language == kLanguageUserDefault ? installed.userOwn
                                                        : nullptr;
  return text == nullptr ? "" : text;
}

TEST(WindowsRulesTest, ErrorTextEnglishThenUserLanguageThenNumber) {
  const struct {
    const char* what;
    Installed system;
    const char* expected;
  } cases[] = {
      {"English installed", {"Access is denied.\r\n", "アクセスが拒否されました。\r\n"}, "Access is denied."},
      {"Japanese only", {nullptr, "アクセスが拒否されました。\r\n"}, "アクセスが拒否されました。"},
      {"Chinese only", {nullptr, "拒绝访问。\r\n"}, "拒绝访问。"},
      {"no text at all", {nullptr, nullptr}, "Windows error 5"},
  };
  for (const auto& c : cases) {
    installed = c.system;
    EXPECT_EQ(describeError(5, lookUp), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace patcher::platform::windows
