/*
 * Converts between UTF-8 bytes and code points. decodeUtf8() does all the checking: the lead byte
 * picks the length and the range of the second byte, and later bytes are read only once the text
 * is known to be long enough. nextCharacter() and isWellFormedUtf8() step by the length it returns
 * and take 0 to mean an ill-formed front byte.
 */
#include "patcher/text/utf8.h"

#include <cstdint>

namespace patcher::text {

Utf8Character decodeUtf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length;
  char32_t c;
  uint8_t low = 0x80;  // allowed range of the second byte
  uint8_t high = 0xBF;
  // C0 and C1 are left out: they could only start overlong forms of characters below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // below: overlong
    if (lead == 0xED) high = 0x9F;  // above: a surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // below: overlong
    if (lead == 0xF4) high = 0x8F;  // above: beyond U+10FFFF
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  if (byte(1) < low || byte(1) > high) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if (i > 1 && (byte(i) < 0x80 || byte(i) > 0xBF)) return {0, 0};
    // For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return {c, length};
}

char32_t nextCharacter(std::string_view text, size_t& pos) {
  const Utf8Character character = decodeUtf8(text.substr(pos));
  // Moves on by one byte only, so a well-formed sequence right after the bad byte is still found.
  if (character.length == 0) return kIllFormedByte + static_cast<uint8_t>(text[pos++]);
  pos += character.length;
  return character.codePoint;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isWellFormedUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = decodeUtf8(text.substr(pos)).length;
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

}  // namespace patcher::text
