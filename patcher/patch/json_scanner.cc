/*
 * Scans JSON by moving one offset over a span of bytes, checking each value as it passes and
 * copying it out only when given a place for it. skipValue runs the scalar readers without an
 * output to check values nobody wants. Failures are worded by errorAt, mostly through unexpected,
 * and so carry a byte offset. The offset is not put back after a failure, so scanning cannot be
 * resumed from there. peek does not check bounds, which is why atEnd is tested before it.
 */
#include "patcher/patch/json_scanner.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "patcher/text/utf8.h"

namespace patcher::patch {
namespace {

bool isWhitespace(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// -1 marks a byte that is no hex digit.
int hexValue(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

}  // namespace

void JsonScanner::skipWhitespace() {
  while (!atEnd() && isWhitespace(peek())) ++pos_;
}

Status JsonScanner::errorAt(size_t offset, std::string_view what) const {
  std::string text(what);
  text += " at offset ";
  text += std::to_string(offset);
  return Status::error(std::move(text));
}

Status JsonScanner::unexpected() const {
  if (atEnd()) return errorAt(pos_, "unexpected end of metadata");
  char what[40];
  const uint8_t b = peek();
  // Only printable ASCII is shown as itself; control bytes and bytes from 0x7F up are given in
  // hex, so the message stays readable text.
  if (b >= 0x20 && b < 0x7F) {
    std::snprintf(what, sizeof what, "unexpected character '%c'", b);
  } else {
    std::snprintf(what, sizeof what, "unexpected byte 0x%02X", b);
  }
  return errorAt(pos_, what);
}

// Judges by the first byte alone, so "tru" still counts as a boolean. Null means no value can
// start with this byte, and wrongKind then reports the byte itself.
const char* JsonScanner::kindName(uint8_t first) {
  switch (first) {
    case '{': return "an object";
    case '[': return "an array";
    case '"': return "a string";
    case 't':
    case 'f': return "a boolean";
    case 'n': return "null";
    default: return first == '-' || isDigit(first) ? "a number" : nullptr;
  }
}

Status JsonScanner::wrongKind(std::string_view expected) const {
  const char* found = atEnd() ? nullptr : kindName(peek());
  if (found == nullptr) return unexpected();
  std::string text = "expected ";
  text += expected;
  text += ", found ";
  text += found;
  return errorAt(pos_, text);
}

// On a mismatch the error points at the first differing byte: "nulx" fails at its fourth. What
// follows the word is not looked at, so in "nullx" the x is left for the caller to refuse.
Status JsonScanner::literal(std::string_view word) {
  for (char c : word) {
    if (atEnd() || peek() != static_cast<uint8_t>(c)) return unexpected();
    ++pos_;
  }
  return Status();
}

Status JsonScanner::string(std::string* out) {
  // Kept so that an unterminated string is reported at its opening quote, not at the end of the
  // input.
  const size_t start = pos_;
  ++pos_;
  for (;;) {
    if (atEnd()) return errorAt(start, "unterminated string");
    const uint8_t b = peek();
    if (b == '"') {
      ++pos_;
      return Status();
    }
    if (b < 0x20) {
      char what[48];
      std::snprintf(what, sizeof what, "control character 0x%02X in string", b);
      return errorAt(pos_, what);
    }
    if (b == '\\') {
      const size_t escape = pos_;
      ++pos_;
      if (atEnd()) return errorAt(start, "unterminated string");
      char plain;
      switch (peek()) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          // unicodeEscape expects to start at the backslash, so the offset goes back to it. It
          // moves past the escape itself, and the `continue` skips the step below that would
          // swallow one more byte.
          pos_ = escape;
          Status status = unicodeEscape(out);
          if (!status.ok()) return status;
          continue;
        }
        default: return errorAt(escape, "invalid escape in string");
      }
      ++pos_;
      if (out) *out += plain;
      continue;
    }
    if (b < 0x80) {
      ++pos_;
      if (out) *out += static_cast<char>(b);
      continue;
    }
    // Each byte that does not belong to well-formed UTF-8 stands for itself as U+FFFD.
    const std::string_view rest(reinterpret_cast<const char*>(in_.data()) + pos_,
                                in_.size() - pos_);
    // A length of 0 means no well-formed sequence starts here. One byte is then passed, so the
    // loop always advances and the next byte gets its own chance to start a sequence.
    const size_t length = text::decodeUtf8(rest).length;
    if (length == 0) {
      ++pos_;
      if (out) text::appendUtf8(*out, text::kReplacementCharacter);
    } else {
      if (out) out->append(rest.substr(0, length));
      pos_ += length;
    }
  }
}

// At the backslash of "\uXXXX". A surrogate pair written as two escapes is one
// code point; a surrogate without its partner becomes U+FFFD.
Status JsonScanner::unicodeEscape(std::string* out) {
  // Reads the escape at `at` without moving the offset, giving -1 for anything else. `at` is never
  // past the end, so the subtraction cannot wrap.
  const auto hex4 = [&](size_t at) -> int32_t {
    if (in_.size() - at < 6 || in_[at] != '\\' || in_[at + 1] != 'u') return -1;
    int32_t value = 0;
    for (size_t i = 2; i < 6; ++i) {
      const int digit = hexValue(in_[at + i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  const int32_t first = hex4(pos_);
  if (first < 0) return errorAt(pos_, "invalid \\u escape in string");
  pos_ += 6;
  char32_t c = static_cast<char32_t>(first);
  if (c >= 0xD800 && c <= 0xDBFF) {
    const int32_t second = hex4(pos_);
    if (second >= 0xDC00 && second <= 0xDFFF) {
      pos_ += 6;
      c = 0x10000 + ((c - 0xD800) << 10) + static_cast<char32_t>(second - 0xDC00);
    } else {
      c = text::kReplacementCharacter;  // the next escape, if any, is read on its own
    }
  } else if (c >= 0xDC00 && c <= 0xDFFF) {
    c = text::kReplacementCharacter;
  }
  if (out) text::appendUtf8(*out, c);
  return Status();
}

Status JsonScanner::number(int64_t* out) {
  const size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  if (atEnd() || !isDigit(peek())) return unexpected();
  const size_t digits = pos_;
  // JSON allows no leading zeros, so the number ends after a 0. In "012" the 1 is left for the
  // caller, which finds it unexpected.
  if (peek() == '0') {
    ++pos_;
  } else {
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  const size_t digitsEnd = pos_;
  bool integral = true;
  if (!atEnd() && peek() == '.') {
    integral = false;
    ++pos_;
    if (atEnd() || !isDigit(peek())) return unexpected();
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    ++pos_;
    if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
    if (atEnd() || !isDigit(peek())) return unexpected();
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  // A number that is only checked may have a fraction, an exponent or any size, so the integer and
  // range tests come after this.
  if (out == nullptr) return Status();
  // Decided by the spelling, not the value: "1.0" and "1e3" are refused too.
  if (!integral) return errorAt(start, "number is not an integer");

  // Magnitude limit: 2^63 for a negative number, 2^63 - 1 otherwise.
  const uint64_t limit = uint64_t{std::numeric_limits<int64_t>::max()} + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  for (size_t i = digits; i < digitsEnd; ++i) {
    const uint64_t digit = in_[i] - '0';
    // Tests that magnitude * 10 + digit stays within the limit before computing it. With limit
    // 9223372036854775807 and magnitude 922337203685477580, a last digit 7 passes and 8 is
    // refused; for a negative number the limit is one higher, so 8 passes.
    if (magnitude > (limit - digit) / 10) {
      return errorAt(start, "integer out of the signed 64-bit range");
    }
    magnitude = magnitude * 10 + digit;
  }
  // Two's complement wrap-around is well defined from C++20 on.
  *out = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return Status();
}

// `open` records, per open container, whether it is an object.
Status JsonScanner::skipValue() {
  std::vector<bool> open;
  for (;;) {
    // A value starts here.
    skipWhitespace();
    if (atEnd()) return unexpected();
    Status status;
    switch (peek()) {
      case '{':
      case '[': {
        const bool isObject = peek() == '{';
        ++pos_;
        skipWhitespace();
        // An empty container is already a complete value, so it is never pushed and goes straight
        // to the closing loop.
        if (!atEnd() && peek() == (isObject ? '}' : ']')) {
          ++pos_;
          break;
        }
        open.push_back(isObject);
        // The first member's name and colon are read here, so that the next turn starts at a
        // value, as it does for an array.
        if (isObject) {
          if (atEnd() || peek() != '"') return unexpected();
          if (!(status = string(nullptr)).ok()) return status;
          skipWhitespace();
          if (!(status = literal(":")).ok()) return status;
        }
        continue;  // to the first element's value
      }
      case '"': status = string(nullptr); break;
      case 't': status = literal("true"); break;
      case 'f': status = literal("false"); break;
      case 'n': status = literal("null"); break;
      default:
        if (peek() != '-' && !isDigit(peek())) return unexpected();
        status = number(nullptr);
    }
    if (!status.ok()) return status;

    // A value has ended: close containers until one goes on with a comma.
    for (;;) {
      // No container is open, so the value that just ended is the one the caller asked to skip.
      if (open.empty()) return Status();
      skipWhitespace();
      if (atEnd()) return unexpected();
      const bool isObject = open.back();
      if (peek() == (isObject ? '}' : ']')) {
        ++pos_;
        open.pop_back();
        // A closed container is itself a value that has ended, so its parent is looked at next. In
        // {"a":[1]} the 1 is followed by two closings, after which `open` is empty.
        continue;
      }
      if (peek() != ',') return unexpected();
      // After a comma another element must follow: in "[1,]" the outer loop finds ']' where a
      // value should start, and in an object the test for a quote below refuses '}'.
      ++pos_;
      if (isObject) {
        skipWhitespace();
        if (atEnd() || peek() != '"') return unexpected();
        if (!(status = string(nullptr)).ok()) return status;
        skipWhitespace();
        if (!(status = literal(":")).ok()) return status;
      }
      break;  // to the next value
    }
  }
}

}  // namespace patcher::patch
