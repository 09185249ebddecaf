#include "patcher/patch/metadata_reader.h"

#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/patch/case_folding.h"

namespace patcher::patch {
namespace {

// The member names of the metadata object, in PatchHeader's field order;
// decodeField() knows each one's place by its index here.
constexpr std::string_view kKeys[] = {
    "orig_track1_bytes",   "orig_track1_sha256", "orig_track2_bytes",  "orig_track2_sha256",
    "target_track1_bytes", "target_track1_sha256", "cue_text",         "bases",
    "changed_lbas",        "prg_files",          "chr_files",          "w_files",
    "other_runs",          "raw_override_lbas",  "stream_sizes",
};
constexpr size_t kKeyCount = std::size(kKeys);
constexpr size_t kNoKey = kKeyCount;

// Exact match first; only when none matches, a match without regard to case.
size_t findKey(std::string_view name) {
  for (size_t i = 0; i < kKeyCount; ++i) {
    if (name == kKeys[i]) return i;
  }
  for (size_t i = 0; i < kKeyCount; ++i) {
    if (equalFold(name, kKeys[i])) return i;
  }
  return kNoKey;
}

bool isWhitespace(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

int hexValue(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at text[pos] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0 if there is none.
size_t utf8SequenceLength(std::span<const uint8_t> text, size_t pos) {
  const uint8_t lead = text[pos];
  size_t length;
  uint8_t low = 0x80;  // allowed range of the second byte
  uint8_t high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  if (text[pos + 1] < low || text[pos + 1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (text[pos + i] < 0x80 || text[pos + i] > 0xBF) return 0;
  }
  return length;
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

constexpr char32_t kReplacement = 0xFFFD;

class MetadataReader {
 public:
  explicit MetadataReader(std::span<const uint8_t> in) : in_(in) {}

  Status document(PatchHeader& header);

 private:
  bool atEnd() const { return pos_ >= in_.size(); }
  uint8_t peek() const { return in_[pos_]; }
  void skipWhitespace() {
    while (!atEnd() && isWhitespace(peek())) ++pos_;
  }

  Status errorAt(size_t offset, std::string_view what) const;
  Status unexpected() const;
  Status wrongKind(std::string_view expected) const;
  static const char* kindName(uint8_t first);

  Status literal(std::string_view word);
  Status string(std::string* out);
  Status unicodeEscape(std::string* out);
  Status number(int64_t* out);
  Status skipValue();
  template <typename Element>
  Status array(Element element);
  template <typename Member>
  Status object(Member member);

  Status decodeField(size_t key, PatchHeader& header);
  Status integerValue(int64_t& target);
  Status textValue(std::string& target);
  Status pairOrNull(SectorRun& target);
  Status integerList(std::vector<int64_t>& target);
  Status runList(std::vector<SectorRun>& target);
  Status bases(std::map<std::string, SectorRun>& target);

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

Status MetadataReader::errorAt(size_t offset, std::string_view what) const {
  std::string text(what);
  text += " at offset ";
  text += std::to_string(offset);
  return Status::error(std::move(text));
}

Status MetadataReader::unexpected() const {
  if (atEnd()) return errorAt(pos_, "unexpected end of metadata");
  char what[40];
  const uint8_t b = peek();
  if (b >= 0x20 && b < 0x7F) {
    std::snprintf(what, sizeof what, "unexpected character '%c'", b);
  } else {
    std::snprintf(what, sizeof what, "unexpected byte 0x%02X", b);
  }
  return errorAt(pos_, what);
}

const char* MetadataReader::kindName(uint8_t first) {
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

// At the first byte of a value that has the wrong kind for its place.
Status MetadataReader::wrongKind(std::string_view expected) const {
  const char* found = atEnd() ? nullptr : kindName(peek());
  if (found == nullptr) return unexpected();
  std::string text = "expected ";
  text += expected;
  text += ", found ";
  text += found;
  return errorAt(pos_, text);
}

Status MetadataReader::literal(std::string_view word) {
  for (char c : word) {
    if (atEnd() || peek() != static_cast<uint8_t>(c)) return unexpected();
    ++pos_;
  }
  return Status();
}

// At the opening quote. With `out` null the string is only checked.
Status MetadataReader::string(std::string* out) {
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
    const size_t length = utf8SequenceLength(in_, pos_);
    if (length == 0) {
      ++pos_;
      if (out) appendUtf8(*out, kReplacement);
    } else {
      if (out) out->append(reinterpret_cast<const char*>(in_.data() + pos_), length);
      pos_ += length;
    }
  }
}

// At the backslash of "\uXXXX". A surrogate pair written as two escapes is one
// code point; a surrogate without its partner becomes U+FFFD.
Status MetadataReader::unicodeEscape(std::string* out) {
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
      c = kReplacement;  // the next escape, if any, is read on its own
    }
  } else if (c >= 0xDC00 && c <= 0xDFFF) {
    c = kReplacement;
  }
  if (out) appendUtf8(*out, c);
  return Status();
}

// At the first byte of a number. With `out` set the number must be a decimal
// integer within the signed 64-bit range; with `out` null any number is checked.
Status MetadataReader::number(int64_t* out) {
  const size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  if (atEnd() || !isDigit(peek())) return unexpected();
  const size_t digits = pos_;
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
  if (out == nullptr) return Status();
  if (!integral) return errorAt(start, "number is not an integer");

  // Magnitude limit: 2^63 for a negative number, 2^63 - 1 otherwise.
  const uint64_t limit = uint64_t{std::numeric_limits<int64_t>::max()} + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  for (size_t i = digits; i < digitsEnd; ++i) {
    const uint64_t digit = in_[i] - '0';
    if (magnitude > (limit - digit) / 10) {
      return errorAt(start, "integer out of the signed 64-bit range");
    }
    magnitude = magnitude * 10 + digit;
  }
  // Two's complement wrap-around is well defined from C++20 on.
  *out = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return Status();
}

// Checks and passes over one value of any kind and depth. Iterative, so that
// hostile nesting cannot exhaust the stack: `open` records, per open
// container, whether it is an object.
Status MetadataReader::skipValue() {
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
        if (!atEnd() && peek() == (isObject ? '}' : ']')) {
          ++pos_;
          break;
        }
        open.push_back(isObject);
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
      if (open.empty()) return Status();
      skipWhitespace();
      if (atEnd()) return unexpected();
      const bool isObject = open.back();
      if (peek() == (isObject ? '}' : ']')) {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (peek() != ',') return unexpected();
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

// At '['. Calls element() at the first byte of each element's value.
template <typename Element>
Status MetadataReader::array(Element element) {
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

// At '{'. Calls member(name) at the first byte of each member's value.
template <typename Member>
Status MetadataReader::object(Member member) {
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

// null leaves the integer as it was.
Status MetadataReader::integerValue(int64_t& target) {
  if (atEnd()) return unexpected();
  if (peek() == 'n') return literal("null");
  if (peek() != '-' && !isDigit(peek())) return wrongKind("an integer");
  return number(&target);
}

// null leaves the text as it was.
Status MetadataReader::textValue(std::string& target) {
  if (atEnd()) return unexpected();
  if (peek() == 'n') return literal("null");
  if (peek() != '"') return wrongKind("a string");
  target.clear();
  return string(&target);
}

// [first, count]: missing elements are 0, elements after the second are
// checked and ignored. null leaves the pair as it was.
Status MetadataReader::pairOrNull(SectorRun& target) {
  if (atEnd()) return unexpected();
  if (peek() == 'n') return literal("null");
  if (peek() != '[') return wrongKind("a [first, count] array");
  target = SectorRun{};
  return array([&](size_t index) {
    if (index == 0) return integerValue(target.First);
    if (index == 1) return integerValue(target.Count);
    return skipValue();
  });
}

// A list read again replaces the earlier one; null empties it.
Status MetadataReader::integerList(std::vector<int64_t>& target) {
  if (atEnd()) return unexpected();
  target.clear();
  if (peek() == 'n') return literal("null");
  if (peek() != '[') return wrongKind("an array");
  return array([&](size_t) {
    target.push_back(0);
    return integerValue(target.back());
  });
}

Status MetadataReader::runList(std::vector<SectorRun>& target) {
  if (atEnd()) return unexpected();
  target.clear();
  if (peek() == 'n') return literal("null");
  if (peek() != '[') return wrongKind("an array");
  return array([&](size_t) {
    target.emplace_back();
    return pairOrNull(target.back());
  });
}

// Members are added to those already read, names exactly as written; a name
// read again replaces its pair, unless its value is null. null as the whole
// value removes every base.
Status MetadataReader::bases(std::map<std::string, SectorRun>& target) {
  if (atEnd()) return unexpected();
  if (peek() == 'n') {
    target.clear();
    return literal("null");
  }
  if (peek() != '{') return wrongKind("an object");
  return object([&](std::string_view name) { return pairOrNull(target[std::string(name)]); });
}

Status MetadataReader::decodeField(size_t key, PatchHeader& header) {
  switch (key) {
    case 0: return integerValue(header.OrigTrack1Bytes);
    case 1: return textValue(header.OrigTrack1SHA256);
    case 2: return integerValue(header.OrigTrack2Bytes);
    case 3: return textValue(header.OrigTrack2SHA256);
    case 4: return integerValue(header.TargetTrack1Bytes);
    case 5: return textValue(header.TargetTrack1SHA256);
    case 6: return textValue(header.CueText);
    case 7: return bases(header.Bases);
    case 8: return integerList(header.ChangedLBAs);
    case 9: return runList(header.PrgFiles);
    case 10: return runList(header.ChrFiles);
    case 11: return runList(header.WFiles);
    case 12: return runList(header.OtherRuns);
    case 13: return integerList(header.RawOverrideLBAs);
    case 14: return integerList(header.StreamSizes);
  }
  return skipValue();
}

Status MetadataReader::document(PatchHeader& header) {
  if (in_.size() >= 3 && in_[0] == 0xEF && in_[1] == 0xBB && in_[2] == 0xBF) {
    return errorAt(0, "byte order mark");
  }
  skipWhitespace();
  if (atEnd()) return unexpected();
  Status status;
  if (peek() == 'n') {
    status = literal("null");
  } else if (peek() == '{') {
    status = object([&](std::string_view name) {
      const size_t key = findKey(name);
      if (key == kNoKey) return skipValue();
      return decodeField(key, header).withContext(kKeys[key]);
    });
  } else {
    status = wrongKind("an object");
  }
  if (!status.ok()) return status;
  skipWhitespace();
  if (!atEnd()) return errorAt(pos_, "unexpected data after the metadata");
  return Status();
}

}  // namespace

Status decodeMetadata(std::span<const uint8_t> json, PatchHeader& header) {
  // Lists and texts grow with the metadata, which may hold far more entries
  // than memory does; that is refused like any other unusable metadata.
  try {
    return MetadataReader(json).document(header);
  } catch (const std::bad_alloc&) {
    return Status::error("out of memory");
  }
}

bool isWellFormedUtf8(std::string_view text) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (size_t pos = 0; pos < bytes.size();) {
    const size_t length = utf8SequenceLength(bytes, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

}  // namespace patcher::patch
