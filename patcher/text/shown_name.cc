/*
 * Escapes control characters in one pass over the bytes without decoding UTF-8 in full, since only
 * C2 needs a look at the byte after it.
 */
#include "patcher/text/shown_name.h"

#include <cstdint>

namespace patcher::text {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHex(std::string& text, uint8_t value) {
  text += kHexDigits[value >> 4];
  text += kHexDigits[value & 0x0F];
}

}  // namespace

std::string shownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t at = 0; at < name.size(); ++at) {
    const auto byte = static_cast<uint8_t>(name[at]);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      appendHex(shown, byte);
    } else if (byte == 0xC2 && at + 1 < name.size() && static_cast<uint8_t>(name[at + 1]) >= 0x80 &&
               static_cast<uint8_t>(name[at + 1]) <= 0x9F) {
      // The two-byte UTF-8 form of a C1 control.
      shown += "\\u00";
      appendHex(shown, static_cast<uint8_t>(name[++at]));
    } else {
      shown += name[at];
    }
  }
  return shown;
}

}  // namespace patcher::text
