// The Windows layer's decisions, checked on every host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patcher/platform/windows_rules.h"

namespace patcher::platform::windows {
namespace {

// Checks decisions about Windows files, consoles and messages with given numbers and fakes in
// place of system calls, so no Windows is needed. Attribute and tag pairs go through isLink,
// isRegularFile and listedEntry. The retry, console and message tests hand in functions that
// record to or answer from the file-level variables pauses, console and installed; each case sets
// these afresh before its call, so cases do not depend on each other.
constexpr uint32_t kFile = 0x20;  // archive
constexpr uint32_t kFolder = kAttributeDirectory;
constexpr uint32_t kReparse = kAttributeReparsePoint;
constexpr uint32_t kPinned = 0x80000;               // FILE_ATTRIBUTE_PINNED
constexpr uint32_t kRecallOnOpen = 0x40000;         // FILE_ATTRIBUTE_RECALL_ON_OPEN
constexpr uint32_t kRecallOnDataAccess = 0x400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS

// A name surrogate is a tag with bit 0x20000000 set, meaning that the entry stands for another
// one. 0xA000000C has it, 0x9000601A and 0x80000013 do not, so cloud and deduplicated files are no
// links although they are reparse points. The tag counts only together with the reparse attribute:
// without it, even 0xA000000C gives false.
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
      {"symbolic link to a folder", kFolder | kReparse, 0xA000000C,
       true},  // IO_REPARSE_TAG_SYMLINK
      {"symbolic link to a file", kFile | kReparse, 0xA000000C, true},
      {"junction", kFolder | kReparse, 0xA0000003, true},         // IO_REPARSE_TAG_MOUNT_POINT
      {"WSL symbolic link", kFile | kReparse, 0xA000001D, true},  // IO_REPARSE_TAG_LX_SYMLINK
      {"OneDrive folder", kFolder | kReparse | kRecallOnOpen, 0x9000601A,
       false},  // IO_REPARSE_TAG_CLOUD_6
      {"OneDrive file online only", kFile | kReparse | kRecallOnDataAccess, 0x9000001A,
       false},                                                                       // CLOUD
      {"OneDrive file always kept", kFile | kReparse | kPinned, 0x9000F01A, false},  // CLOUD_F
      {"OneDrive (older client)", kFolder | kReparse, 0x80000021,
       false},                                                        // IO_REPARSE_TAG_ONEDRIVE
      {"deduplicated file", kFile | kReparse, 0x80000013, false},     // IO_REPARSE_TAG_DEDUP
      {"single-instance file", kFile | kReparse, 0x80000007, false},  // IO_REPARSE_TAG_SIS
      {"container-isolated folder", kFolder | kReparse, 0x90001018, false},  // IO_REPARSE_TAG_WCI_1
      {"app execution alias", kFile | kReparse, 0x8000001B, false},  // IO_REPARSE_TAG_APPEXECLINK
  };
  for (const auto& c : cases) EXPECT_EQ(isLink(c.attributes, c.tag), c.link) << c.what;
}

// Folders, devices, links and the special WSL and socket tags are ruled out. Cloud and
// deduplicated files pass, since programs read them as ordinary files. Again a tag without the
// reparse attribute is ignored.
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

// The fields of a directory listing must give the whole FileInfo. The size is put together as high
// * 2^32 + low, so 1 and 5 make 4294967301. For a junction the link wins over the folder
// attribute: isDirectory is false, so code that descends by that field does not follow it.
TEST(WindowsRulesTest, ListedEntriesNeedNoSecondQuestion) {
  const struct {
    const char* what;
    uint32_t attributes, sizeHigh, sizeLow, tag;
    FileInfo expected;
  } cases[] = {
      {"plain file", kFile, 0, 2869440, 0, {false, false, true, 2869440}},
      {"file over 4 GiB", kFile, 1, 5, 0, {false, false, true, (int64_t{1} << 32) + 5}},
      {"plain folder", kFolder, 0, 0, 0, {true, false, false, 0}},
      {"tag without the attribute", kFolder, 0, 0, 0xA000000C, {true, false, false, 0}},
      {"OneDrive folder",
       kFolder | kReparse | kRecallOnOpen,
       0,
       0,
       0x9000601A,
       {true, false, false, 0}},
      {"OneDrive file online only",
       kFile | kReparse | kRecallOnDataAccess,
       0,
       481720176,
       0x9000001A,
       {false, false, true, 481720176}},
      {"junction", kFolder | kReparse, 0, 0, 0xA0000003, {false, true, false, 0}},
      {"symbolic link to a file", kFile | kReparse, 0, 0, 0xA000000C, {false, true, false, 0}},
      {"WSL FIFO", kFile | kReparse, 0, 0, kReparseTagLxFifo, {false, false, false, 0}},
  };
  for (const auto& c : cases) {
    const FileInfo info = listedEntry(c.attributes, c.sizeHigh, c.sizeLow, c.tag);
    EXPECT_EQ(info.isDirectory, c.expected.isDirectory) << c.what;
    EXPECT_EQ(info.isLink, c.expected.isLink) << c.what;
    EXPECT_EQ(info.isRegular, c.expected.isRegular) << c.what;
    EXPECT_EQ(info.size, c.expected.size) << c.what;
  }
}

// Filled by recordPause, which is handed over in place of a real sleep: the waits are noted, and
// the test does not take their time.
std::vector<uint32_t> pauses;
void recordPause(uint32_t milliseconds) { pauses.push_back(milliseconds); }

TEST(WindowsRulesTest, OpensAndRenamesWaitForAFileHeldForAMoment) {
  constexpr unsigned long kOk = 0, kAccessDenied = 5, kNotFound = 2;
  constexpr unsigned long kSharing = kErrorSharingViolation, kLock = kErrorLockViolation;
  // "held throughout" expects one try more than there are pauses, since a try comes before the
  // first pause and after each one. A sharing or lock error leads to another try; a different
  // error ends the loop at once, even after a held one.
  const struct {
    const char* what;
    std::vector<unsigned long> results;  // of each try in turn; the last repeats
    unsigned long expected;
    size_t tries;
  } cases[] = {
      {"free at once", {kOk}, kOk, 1},
      {"scanner lets go", {kSharing, kSharing, kOk}, kOk, 3},
      {"byte-range lock released", {kLock, kOk}, kOk, 2},
      {"held throughout", {kSharing}, kSharing, kHeldFilePauses.size() + 1},
      {"other errors are final", {kAccessDenied}, kAccessDenied, 1},
      {"held, then gone", {kSharing, kNotFound}, kNotFound, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pauses.clear();
    size_t tries = 0;
    // The index stops at the last result, so {kSharing} answers every try alike. tries goes up
    // with each call and so counts them as well.
    const unsigned long code = retryWhileHeld(
        [&] { return c.results[std::min(tries++, c.results.size() - 1)]; }, recordPause);
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(tries, c.tries);
    // A pause lies between two tries, never after the last, so three tries mean two pauses.
    ASSERT_EQ(pauses.size(), tries - 1);
    for (size_t i = 0; i < pauses.size(); ++i) EXPECT_EQ(pauses[i], kHeldFilePauses[i]);
  }
  uint32_t total = 0;
  for (uint32_t milliseconds : kHeldFilePauses) total += milliseconds;
  EXPECT_GE(total, 1500u);
  EXPECT_LE(total, 3000u) << "about two seconds in all";
}

// A fake console input: its mode, whether it is a console, and every mode set.
struct FakeConsole {
  bool isConsole = true;
  uint32_t mode = 0;
  std::vector<uint32_t> set;
};
FakeConsole console;
// These functions capture nothing, so their state has to be in console. The setter notes only
// modes that were accepted; a non-console refuses and leaves no trace.
const ConsoleModeCalls kFakeConsole{
    [](uint32_t& mode) {
      mode = console.mode;
      return console.isConsole;
    },
    [](uint32_t mode) {
      if (!console.isConsole) return false;
      console.set.push_back(mode);
      console.mode = mode;
      return true;
    },
};

TEST(WindowsRulesTest, QuickEditIsOffWhileTheRunWorksAndComesBack) {
  constexpr uint32_t kClassicDefault =
      0x1F7;  // echo, line, processed, insert, QuickEdit, extended flags...
  constexpr uint32_t kWithoutExtendedFlag = 0x67;  // QuickEdit set, ENABLE_EXTENDED_FLAGS not
  // QuickEdit is 0x40 and the extended flag 0x80. 0x1F7 without 0x40 is 0x1B7. Windows heeds the
  // QuickEdit bit only when 0x80 is set with it, so 0x67 becomes 0x27 + 0x80 = 0xA7 during the
  // work and 0x67 + 0x80 = 0xE7 on restore. Where there is nothing to switch off, no mode is set
  // at all.
  const struct {
    const char* what;
    bool isConsole;
    uint32_t mode;
    std::vector<uint32_t> whileWorking;  // modes set by the pause
    std::vector<uint32_t> restored;      // modes set by restore()
  } cases[] = {
      {"classic console", true, kClassicDefault, {0x1B7}, {kClassicDefault}},
      {"flag read without extended flags", true, kWithoutExtendedFlag, {0xA7}, {0xE7}},
      {"QuickEdit already off", true, 0x1B7, {}, {}},
      {"input is a pipe or a file", false, kClassicDefault, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    console = FakeConsole{c.isConsole, c.mode, {}};
    {
      QuickEditPause pause(kFakeConsole);
      EXPECT_EQ(console.set, c.whileWorking);
      if (!console.set.empty()) {
        EXPECT_EQ(console.mode & kEnableQuickEditMode, 0u);
      }
      // Emptied so that what follows is the restore's doing alone.
      console.set.clear();
      pause.restore();
      EXPECT_EQ(console.set, c.restored);
      pause.restore();  // a second time, and the destructor: nothing more
    }
    EXPECT_EQ(console.set, c.restored);
  }
}

struct Installed {
  const char* english;  // nullptr: no English messages on this system
  const char* userOwn;  // nullptr: none in the user's language either
};

Installed installed;

// Ignores the error code and answers by language only. A null entry becomes an empty text, which
// makes describeError go on to its next choice.
std::string lookUp(unsigned long, uint32_t language) {
  const char* text = language == kLanguageEnglishUs     ? installed.english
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
      {"English installed",
       {"Access is denied.\r\n", "アクセスが拒否されました。\r\n"},
       "Access is denied."},
      {"Japanese only", {nullptr, "アクセスが拒否されました。\r\n"}, "アクセスが拒否されました。"},
      {"Chinese only", {nullptr, "拒绝访问。\r\n"}, "拒绝访问。"},
      {"no text at all", {nullptr, nullptr}, "Windows error 5"},
  };
  for (const auto& c : cases) {
    installed = c.system;
    // The line break at the end of a system message is cut off. With neither language the code
    // itself is used, so 5 gives "Windows error 5".
    EXPECT_EQ(describeError(5, lookUp), c.expected) << c.what;
  }
}

TEST(WindowsRulesTest, FinalPathsTakeTheProgramsForm) {
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"\\\\?\\C:\\dumps\\disc", "C:\\dumps\\disc"},
      {"\\\\?\\UNC\\server\\share\\disc", "\\\\server\\share\\disc"},
      // A volume without a drive letter keeps the form only it has.
      {"\\\\?\\Volume{1234}\\disc", "\\\\?\\Volume{1234}\\disc"},
      {"\\\\?\\C:", "C:"},
      {"C:\\dumps", "C:\\dumps"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fromFinalPath(c.given), c.expected) << c.given;
}

}  // namespace
}  // namespace patcher::platform::windows
