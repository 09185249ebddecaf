/*
 * Checks UTF-8 decoding, encoding and validation against fixed tables and against each other. The
 * tables pin the edges of each sequence length and the refused forms, which decode with length 0.
 * Two larger loops go from byte sequences to characters and back, and from characters to bytes and
 * back. The last tests read whole texts, ill-formed ones included.
 */
#include "patcher/text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace patcher::text {
namespace {

// Reading through unsigned char keeps b >> 4 within 0 to 15; a plain char may be negative from
// 0x80 up and would index before the table.
std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    static const char digits[] = "0123456789ABCDEF";
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

TEST(Utf8Test, DecodesTheCharacterAtTheFront) {
  struct Case {
    const char* bytes;
    char32_t codePoint;
    size_t length;  // 0: ill-formed
    const char* why;
  };
  // Some literals are split because a \x escape takes every hex digit that follows: "\xC3A" would
  // be one escape, not the byte C3 and the letter A. Ill-formed rows expect code point 0 as well
  // as length 0.
  const Case cases[] = {
      {"A", U'A', 1, "ASCII"},
      {"\x7F", 0x7F, 1, "last one-byte character"},
      {"\xC2\x80", 0x80, 2, "first two-byte character"},
      {"\xDF\xBF", 0x7FF, 2, "last two-byte character"},
      {"\xE0\xA0\x80", 0x800, 3, "first three-byte character"},
      {"\xED\x9F\xBF", 0xD7FF, 3, "last character before the surrogates"},
      {"\xEE\x80\x80", 0xE000, 3, "first character after the surrogates"},
      {"\xEF\xBF\xBD", 0xFFFD, 3, "the replacement character"},
      {"\xEF\xBF\xBF", 0xFFFF, 3, "last three-byte character"},
      {"\xF0\x90\x80\x80", 0x10000, 4, "first four-byte character"},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, "last character"},
      {"\xE2\x82\xAC"
       "x",
       0x20AC, 3, "what follows is not read"},
      {"\x80", 0, 0, "a continuation byte alone"},
      {"\xBF", 0, 0, "a continuation byte alone"},
      {"\xC0\x80", 0, 0, "overlong NUL"},
      {"\xC1\xBF", 0, 0, "overlong two-byte form"},
      {"\xE0\x9F\xBF", 0, 0, "overlong three-byte form"},
      {"\xED\xA0\x80", 0, 0, "a surrogate"},
      {"\xED\xBF\xBF", 0, 0, "a surrogate"},
      {"\xF0\x8F\xBF\xBF", 0, 0, "overlong four-byte form"},
      {"\xF4\x90\x80\x80", 0, 0, "above U+10FFFF"},
      {"\xF5\x80\x80\x80", 0, 0, "lead byte beyond the range"},
      {"\xFF", 0, 0, "never in UTF-8"},
      {"\xC3", 0, 0, "cut short"},
      {"\xE2\x82", 0, 0, "cut short"},
      {"\xF0\x9F\x98", 0, 0, "cut short"},
      {"\xC3"
       "A",
       0, 0, "second byte not a continuation"},
      {"\xE2\x82"
       "A",
       0, 0, "third byte not a continuation"},
      {"\xF0\x9F\x98\xC0", 0, 0, "fourth byte not a continuation"},
  };
  for (const Case& c : cases) {
    const Utf8Character character = decodeUtf8(c.bytes);
    EXPECT_EQ(character.length, c.length) << hex(c.bytes) << c.why;
    EXPECT_EQ(static_cast<uint32_t>(character.codePoint), static_cast<uint32_t>(c.codePoint))
        << hex(c.bytes) << c.why;
  }
}

// Every well-formed sequence is the one encoding of its character: decoding
// accepts exactly what encoding writes, over every two- and three-byte text
// and a wide sample of four-byte ones. The counts are those of RFC 3629's
// table: U+0080..U+07FF; U+0800..U+FFFF without the 2,048 surrogates;
// 256 second-byte values of the four-byte leads times 2 x 2 sampled bytes.
TEST(Utf8Test, AcceptsExactlyTheEncodingsOfCharacters) {
  const auto count = [](size_t length, const std::vector<uint8_t>& lastBytes) {
    size_t wellFormed = 0;
    std::string bytes(length, '\0');
    // The ranges reach past the valid leads, so refusals are exercised too: two-byte leads start
    // at 0x80, taking in the continuation bytes and the overlong C0 and C1, and four-byte leads
    // run to F7 although F4 is the last valid one.
    const uint32_t firstLead = length == 2 ? 0x80 : length == 3 ? 0xE0 : 0xF0;
    const uint32_t lastLead = length == 2 ? 0xDF : length == 3 ? 0xEF : 0xF7;
    for (uint32_t lead = firstLead; lead <= lastLead; ++lead) {
      for (uint32_t second = 0; second < 256; ++second) {
        // tail holds two indexes into lastBytes, the remainder for the third byte and the quotient
        // for the fourth. With the four sampled values, tail 6 gives 6 % 4 = 2, 0xBF, and 6 / 4 =
        // 1, 0x80. Length 2 passes an empty list, so it must not reach those divisions.
        const size_t tails = length == 2 ? 1
                                         : lastBytes.size() * (length == 4 ? lastBytes.size() : 1);
        for (size_t tail = 0; tail < tails; ++tail) {
          bytes[0] = static_cast<char>(lead);
          bytes[1] = static_cast<char>(second);
          if (length >= 3) bytes[2] = static_cast<char>(lastBytes[tail % lastBytes.size()]);
          if (length == 4) bytes[3] = static_cast<char>(lastBytes[tail / lastBytes.size()]);
          const Utf8Character character = decodeUtf8(bytes);
          // A valid sequence refused by mistake is not reported here; it shows up as too low a
          // count.
          if (character.length == 0) continue;
          EXPECT_EQ(character.length, length) << hex(bytes);
          std::string encoded;
          appendUtf8(encoded, character.codePoint);
          EXPECT_EQ(hex(encoded), hex(bytes));
          ++wellFormed;
        }
      }
    }
    return wellFormed;
  };
  std::vector<uint8_t> everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(count(2, {}), 0x800u - 0x80);
  EXPECT_EQ(count(3, everyByte), 0x10000u - 0x800 - 0x800);
  // 0x7F and 0xC0 lie just outside the continuation range, so two of the four values count in each
  // place. The second bytes are 48 after F0, 64 after each of F1 to F3 and 16 after F4, 256
  // together.
  EXPECT_EQ(count(4, {0x7F, 0x80, 0xBF, 0xC0}), 256u * 2 * 2);
}

TEST(Utf8Test, EncodesEveryCharacterAndReadsItBack) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string bytes;
    appendUtf8(bytes, c);
    const size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const Utf8Character character = decodeUtf8(bytes);
    // The return at the first mismatch keeps a broken codec from reporting up to a million
    // failures.
    if (bytes.size() != length || character.length != length || character.codePoint != c) {
      ADD_FAILURE() << std::hex << static_cast<uint32_t>(c) << " gave " << hex(bytes);
      return;
    }
  }
}

TEST(Utf8Test, ReadsIllFormedBytesOneByOne) {
  struct Case {
    const char* text;
    std::vector<char32_t> characters;
  };
  const Case cases[] = {
      {"a\xC3\xA9z", {U'a', 0xE9, U'z'}},
      {"a\xFF"
       "b",
       {U'a', kIllFormedByte + 0xFF, U'b'}},
      {"\xE2\x82", {kIllFormedByte + 0xE2, kIllFormedByte + 0x82}},
      {"\xE0\x81\x81", {kIllFormedByte + 0xE0, kIllFormedByte + 0x81, kIllFormedByte + 0x81}},
      {"\xED\xA0\x80\xF0\x9F\x98\x80",
       {kIllFormedByte + 0xED, kIllFormedByte + 0xA0, kIllFormedByte + 0x80, 0x1F600}},
  };
  for (const Case& c : cases) {
    const std::string_view text(c.text);
    std::vector<char32_t> read;
    // nextCharacter moves pos itself, so the loop ends only if each call takes at least one byte.
    for (size_t pos = 0; pos < text.size();) read.push_back(nextCharacter(text, pos));
    EXPECT_EQ(read, c.characters) << hex(c.text);
  }
}

TEST(Utf8Test, TellsWellFormedTexts) {
  struct Case {
    std::string_view text;
    bool wellFormed;
  };
  // The view with an explicit length keeps the NUL inside the text; built from the bare literal it
  // would end after "a".
  const Case cases[] = {
      {"", true},
      {"FILE \"Track 1.bin\" BINARY\r\n", true},
      {"\xE3\x83\x88\xE3\x83\xA9\xE3\x83\x83\xE3\x82\xAF", true},  // トラック
      {std::string_view("a\0b", 3), true},
      {"\xF0\x9F\x92\xBF", true},
      {"ok\xC3", false},        // cut short at the end
      {"\xC3\xA9\xE9", false},  // Latin-1 after UTF-8
      {"\xED\xB0\x80", false},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(isWellFormedUtf8(c.text), c.wellFormed) << hex(c.text);
}

}  // namespace
}  // namespace patcher::text
