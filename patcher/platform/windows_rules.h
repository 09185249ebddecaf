// Decisions of the Windows layer that need no Windows: plain functions, so
// they are built and tested on every host. The Windows code feeds them what
// the system reported.
#pragma once

#include <cstdint>
#include <string>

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

// Language ids for the system's message texts.
inline constexpr uint32_t kLanguageEnglishUs = 0x0409;
inline constexpr uint32_t kLanguageUserDefault = 0;  // the system picks the user's language

// Asks the system for the message of `code` in `language`; "" when it has none.
using MessageLookup = std::string (*)(unsigned long code, uint32_t language);

// The description of a Windows error code: US English where installed, so
// that texts match what players search for; else the user's own language;
// else "Windows error N". Without the line break the system appends.
std::string describeError(unsigned long code, MessageLookup lookup);

}  // namespace patcher::platform::windows
