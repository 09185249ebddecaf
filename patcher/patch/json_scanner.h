// The JSON scanner under the metadata reader: a cursor over the metadata's
// bytes that checks and reads one value at a time, with no document tree.
// The reader walks objects and arrays through callbacks and reads each
// scalar into the type it wants; what the values mean is the reader's.
//
// Inside strings, bytes that are not well-formed UTF-8 and lone surrogate
// escapes become U+FFFD, so every string read is well-formed UTF-8. Errors
// say what was wrong and at which byte offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "patcher/status/status.h"

namespace patcher::patch {

class JsonScanner {
 public:
  explicit JsonScanner(std::span<const uint8_t> in) : in_(in) {}

  bool atEnd() const { return pos_ >= in_.size(); }
  uint8_t peek() const { return in_[pos_]; }  // not at the end
  size_t offset() const { return pos_; }
  void skipWhitespace();
  static bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

  // "WHAT at offset N".
  Status errorAt(size_t offset, std::string_view what) const;
  // The end of the text, or the byte here, was not expected.
  Status unexpected() const;
  // At the first byte of a value whose kind does not fit its place:
  // "expected EXPECTED, found KIND".
  Status wrongKind(std::string_view expected) const;

  // Each reader starts at the first byte of its value and ends after it.
  Status literal(std::string_view word);
  // At the opening quote. With `out` null the string is only checked.
  Status string(std::string* out);
  // With `out` set the number must be a decimal integer within the signed
  // 64-bit range; with `out` null any number is checked.
  Status number(int64_t* out);
  // Checks and passes over one value of any kind and depth, iteratively, so
  // that hostile nesting cannot exhaust the stack.
  Status skipValue();
  // At '['. Calls element(index) at the first byte of each element's value.
  template <typename Element>
  Status array(Element element);
  // At '{'. Calls member(name) at the first byte of each member's value.
  template <typename Member>
  Status object(Member member);

 private:
  static const char* kindName(uint8_t first);
  Status unicodeEscape(std::string* out);

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

template <typename Element>
Status JsonScanner::array(Element element) {
  ++pos_;
  skipWhitespace();
  if (!atEnd() && peek() == ']') {
    ++pos_;
    return Status();
  }
  for (size_t index = 0;; ++index) {
    skipWhitespace();
    Status status = element(index);
    if (!status.ok()) return status;
    skipWhitespace();
    if (atEnd()) return unexpected();
    if (peek() == ']') {
      ++pos_;
      return Status();
    }
    if (peek() != ',') return unexpected();
    ++pos_;
  }
}

template <typename Member>
Status JsonScanner::object(Member member) {
  ++pos_;
  skipWhitespace();
  if (!atEnd() && peek() == '}') {
    ++pos_;
    return Status();
  }
  for (;;) {
    skipWhitespace();
    if (atEnd() || peek() != '"') return unexpected();
    std::string name;
    Status status = string(&name);
    if (!status.ok()) return status;
    skipWhitespace();
    if (!(status = literal(":")).ok()) return status;
    skipWhitespace();
    if (!(status = member(std::string_view(name))).ok()) return status;
    skipWhitespace();
    if (atEnd()) return unexpected();
    if (peek() == '}') {
      ++pos_;
      return Status();
    }
    if (peek() != ',') return unexpected();
    ++pos_;
  }
}

}  // namespace patcher::patch
