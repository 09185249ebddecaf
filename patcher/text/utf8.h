// UTF-8 as RFC 3629 defines it: the program's one decoder and encoder, used
// by the metadata reader, member-name case folding and the Windows path rules.
//
// Well-formed means no overlong forms, no surrogates, nothing above U+10FFFF
// and the whole sequence present. What a byte outside that means is each
// caller's rule, so the decoder only reports it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace patcher::text {

// U+FFFD, the character that stands for one that could not be read.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The character at the front of a text and the bytes it takes.
struct Utf8Character {
  char32_t codePoint;  // 0 when `length` is 0
  size_t length;       // 1 to 4; 0 when the front byte starts no well-formed sequence
};

// Reads the character at the front of non-empty `text`.
Utf8Character decodeUtf8(std::string_view text);

// The character at `pos` in `text` (pos < text.size()), advancing `pos` past
// it. A byte that starts no well-formed sequence is read alone, as
// kIllFormedByte + its value: above U+10FFFF, so it equals no character and
// no other byte.
inline constexpr char32_t kIllFormedByte = 0x110000;
char32_t nextCharacter(std::string_view text, size_t& pos);

// Appends the UTF-8 form of `c`, a Unicode scalar value (at most U+10FFFF,
// no surrogate).
void appendUtf8(std::string& out, char32_t c);

// Whether every byte of `text` belongs to a well-formed sequence.
bool isWellFormedUtf8(std::string_view text);

}  // namespace patcher::text
