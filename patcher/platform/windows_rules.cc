/*
 * Turns raw Windows values into the program's own answers: what kind of entry a listing holds,
 * whether a failed call gets another try, how an error or final path reads. System access comes in
 * through callbacks, so the logic here makes no Windows call itself. QuickEditPause alone keeps
 * state, between its constructor and restore().
 */
#include "patcher/platform/windows_rules.h"

namespace patcher::platform::windows {

bool isLink(uint32_t attributes, uint32_t reparseTag) {
  return (attributes & kAttributeReparsePoint) != 0 && (reparseTag & kReparseTagNameSurrogate) != 0;
}

bool isRegularFile(uint32_t attributes, uint32_t reparseTag) {
  if ((attributes & (kAttributeDirectory | kAttributeDevice)) != 0) return false;
  if ((attributes & kAttributeReparsePoint) == 0) return true;
  switch (reparseTag) {
    case kReparseTagAfUnix:
    case kReparseTagLxFifo:
    case kReparseTagLxCharacterDevice:
    case kReparseTagLxBlockDevice: return false;
  }
  // Other reparse points still hold file data under their own name, so they count as regular
  // unless the tag marks a link.
  return !isLink(attributes, reparseTag);
}

FileInfo listedEntry(uint32_t attributes, uint32_t sizeHigh, uint32_t sizeLow,
                     uint32_t reparseTag) {
  FileInfo info;
  info.isLink = isLink(attributes, reparseTag);
  info.isDirectory = !info.isLink && (attributes & kAttributeDirectory) != 0;
  info.isRegular = !info.isLink && isRegularFile(attributes, reparseTag);
  // Widened before the shift: high 1 and low 5 give 4294967301.
  info.size = static_cast<int64_t>((uint64_t{sizeHigh} << 32) | sizeLow);
  return info;
}

unsigned long retryWhileHeld(const std::function<unsigned long()>& attempt,
                             void (*pause)(uint32_t)) {
  // One attempt more than there are pauses; the last code is returned even if the file is still
  // held.
  unsigned long code = attempt();
  for (uint32_t milliseconds : kHeldFilePauses) {
    if (code != kErrorSharingViolation && code != kErrorLockViolation) break;
    pause(milliseconds);
    code = attempt();
  }
  return code;
}

QuickEditPause::QuickEditPause(ConsoleModeCalls console) : console_(console) {
  uint32_t mode = 0;
  if (!console_.get(mode) || (mode & kEnableQuickEditMode) == 0) return;
  // The QuickEdit bit counts only together with ENABLE_EXTENDED_FLAGS.
  if (console_.set((mode & ~kEnableQuickEditMode) | kEnableExtendedFlags)) saved_ = mode;
}

void QuickEditPause::restore() {
  if (!saved_) return;
  console_.set(*saved_ | kEnableExtendedFlags);
  // Cleared so that a second call changes nothing.
  saved_.reset();
}

std::string describeError(unsigned long code, MessageLookup lookup) {
  for (uint32_t language : {kLanguageEnglishUs, kLanguageUserDefault}) {
    std::string message = lookup(code, language);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
    if (!message.empty()) return message;
  }
  return "Windows error " + std::to_string(code);
}

std::string fromFinalPath(std::string finalPath) {
  if (finalPath.starts_with("\\\\?\\UNC\\")) return "\\\\" + finalPath.substr(8);
  // "\\?\C:\x" has its colon at index 5 and becomes "C:\x"; "\\?\Volume{...}" keeps its prefix.
  if (finalPath.starts_with("\\\\?\\") && finalPath.size() >= 6 && finalPath[5] == ':') {
    return finalPath.substr(4);
  }
  return finalPath;
}

}  // namespace patcher::platform::windows
