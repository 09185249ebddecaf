// Decisions of the Windows layer that need no Windows: plain functions, so
// they are built and tested on every host. The Windows code feeds them what
// the system reported.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "patcher/platform/file.h"

namespace patcher::platform::windows {

// File attribute bits and reparse-tag bits as Windows defines them.
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeReparsePoint = 0x400;
inline constexpr uint32_t kReparseTagNameSurrogate = 0x20000000;

// Whether an entry with these attributes and reparse tag is a link, which the
// program never follows: only a reparse point whose tag names another place
// (a name surrogate: symbolic link, junction, mount point, WSL link). Every
// other reparse point (OneDrive and other cloud placeholders, deduplicated
// files, ...) is the ordinary file or folder it appears to be. The tag means
// nothing without the reparse-point attribute.
bool isLink(uint32_t attributes, uint32_t reparseTag);

// Reparse tags of the special files that WSL makes on NTFS: a Unix socket,
// a FIFO, a character device and a block device.
inline constexpr uint32_t kAttributeDevice = 0x40;
inline constexpr uint32_t kReparseTagAfUnix = 0x80000023;
inline constexpr uint32_t kReparseTagLxFifo = 0x80000024;
inline constexpr uint32_t kReparseTagLxCharacterDevice = 0x80000025;
inline constexpr uint32_t kReparseTagLxBlockDevice = 0x80000026;

// Whether an entry with these attributes and reparse tag is a file of bytes
// that the program may read: not a folder, a link (isLink), a device, or
// one of WSL's sockets, FIFOs and device nodes.
bool isRegularFile(uint32_t attributes, uint32_t reparseTag);

// An entry as a folder listing (FindFirstFileExW) reports it: attributes,
// size and, for a reparse point, its tag (dwReserved0). Enough for the walk,
// so that it never asks again per entry (on a OneDrive folder every entry is
// a reparse point, which would cost an open each).
FileInfo listedEntry(uint32_t attributes, uint32_t sizeHigh, uint32_t sizeLow, uint32_t reparseTag);

// Windows error codes of a file that another program holds for a moment.
inline constexpr unsigned long kErrorSharingViolation = 32;
inline constexpr unsigned long kErrorLockViolation = 33;

// Pauses between the tries of an open, rename or removal that a sharing or
// lock violation blocks, in milliseconds: about two seconds in all. An
// antivirus scanner or a sync client opens a file right after it was
// written and lets it go within that time.
inline constexpr std::array<uint32_t, 6> kHeldFilePauses{50, 100, 200, 300, 500, 850};

// Runs `attempt` (0 for success, else a Windows error code) until it
// succeeds, fails with any other error, or the pauses are used up; `pause`
// waits the given milliseconds. Returns the last attempt's code.
unsigned long retryWhileHeld(const std::function<unsigned long()>& attempt,
                             void (*pause)(uint32_t milliseconds));

// Console input mode bits as Windows defines them.
inline constexpr uint32_t kEnableQuickEditMode = 0x0040;
inline constexpr uint32_t kEnableExtendedFlags = 0x0080;

// Reads or sets the console input's mode (GetConsoleMode, SetConsoleMode on
// standard input); false when the system refuses, as it does for input that
// is no console.
struct ConsoleModeCalls {
  bool (*get)(uint32_t& mode);
  bool (*set)(uint32_t mode);
};

// Keeps QuickEdit off for as long as it lives. In the classic console a
// click into the window (a player focusing it) starts a selection that holds
// every following write until a key is pressed, so the run would look hung.
// Does nothing where the input is no console or QuickEdit is already off;
// restore() puts back the mode it found, once.
class QuickEditPause {
 public:
  explicit QuickEditPause(ConsoleModeCalls console);
  ~QuickEditPause() { restore(); }
  QuickEditPause(const QuickEditPause&) = delete;
  QuickEditPause& operator=(const QuickEditPause&) = delete;
  void restore();

 private:
  ConsoleModeCalls console_;
  std::optional<uint32_t> saved_;  // the mode found; set only while QuickEdit is off by this pause
};

// Language ids for the system's message texts.
inline constexpr uint32_t kLanguageEnglishUs = 0x0409;
inline constexpr uint32_t kLanguageUserDefault = 0;  // the system picks the user's language

// Asks the system for the message of `code` in `language`; "" when it has none.
using MessageLookup = std::string (*)(unsigned long code, uint32_t language);

// The description of a Windows error code: US English where installed, so
// that texts match what players search for; else the user's own language;
// else "Windows error N". Without the line break the system appends.
std::string describeError(unsigned long code, MessageLookup lookup);

// A final path as GetFinalPathNameByHandleW gives it (VOLUME_NAME_DOS) in
// the form the program's paths have: "\\?\C:\x" is "C:\x",
// "\\?\UNC\server\share\x" is "\\server\share\x"; any other text as it is.
std::string fromFinalPath(std::string finalPath);

}  // namespace patcher::platform::windows
