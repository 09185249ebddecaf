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
    case kReparseTagLxBlockDevice:
      return false;
  }
  return !isLink(attributes, reparseTag);
}

std::string describeError(unsigned long code, MessageLookup lookup) {
  for (uint32_t language : {kLanguageEnglishUs, kLanguageUserDefault}) {
    std::string message = lookup(code, language);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
    if (!message.empty()) return message;
  }
  return "Windows error " + std::to_string(code);
}

}  // namespace patcher::platform::windows
