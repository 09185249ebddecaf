#include "patcher/patch/metadata_reader.h"

#include <array>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "patcher/patch/case_folding.h"
#include "patcher/patch/json_scanner.h"

namespace patcher::patch {
namespace {

// Exact match first; only when none matches, a match without regard to case.
const MetadataMember* findMember(std::string_view name) {
  for (const MetadataMember& member : kMetadataMembers) {
    if (name == member.key) return &member;
  }
  for (const MetadataMember& member : kMetadataMembers) {
    if (equalFold(name, member.key)) return &member;
  }
  return nullptr;
}

// The readers of each kind of field, at the first byte of the value.

// null leaves the integer as it was.
Status readValue(JsonScanner& in, int64_t& target) {
  if (in.atEnd()) return in.unexpected();
  if (in.peek() == 'n') return in.literal("null");
  if (in.peek() != '-' && !JsonScanner::isDigit(in.peek())) return in.wrongKind("an integer");
  return in.number(&target);
}

// null leaves the text as it was.
Status readValue(JsonScanner& in, std::string& target) {
  if (in.atEnd()) return in.unexpected();
  if (in.peek() == 'n') return in.literal("null");
  if (in.peek() != '"') return in.wrongKind("a string");
  target.clear();
  return in.string(&target);
}

// [first, count]: missing elements are 0, elements after the second are
// checked and ignored. null leaves the pair as it was.
Status readValue(JsonScanner& in, SectorRun& target) {
  if (in.atEnd()) return in.unexpected();
  if (in.peek() == 'n') return in.literal("null");
  if (in.peek() != '[') return in.wrongKind("a [first, count] array");
  target = SectorRun{};
  return in.array([&](size_t index) {
    if (index == 0) return readValue(in, target.First);
    if (index == 1) return readValue(in, target.Count);
    return in.skipValue();
  });
}

// A list read again replaces the earlier one; null empties it.
template <typename Element>
Status readValue(JsonScanner& in, std::vector<Element>& target) {
  if (in.atEnd()) return in.unexpected();
  target.clear();
  if (in.peek() == 'n') return in.literal("null");
  if (in.peek() != '[') return in.wrongKind("an array");
  return in.array([&](size_t) {
    target.emplace_back();
    return readValue(in, target.back());
  });
}

// Members are added to those already read, names exactly as written; a name
// read again replaces its pair, unless its value is null. null as the whole
// value removes every base.
Status readValue(JsonScanner& in, std::map<std::string, SectorRun>& target) {
  if (in.atEnd()) return in.unexpected();
  if (in.peek() == 'n') {
    target.clear();
    return in.literal("null");
  }
  if (in.peek() != '{') return in.wrongKind("an object");
  return in.object([&](std::string_view name) { return readValue(in, target[std::string(name)]); });
}

Status readDocument(JsonScanner& in, PatchHeader& header) {
  in.skipWhitespace();
  if (in.atEnd()) return in.unexpected();
  Status status;
  if (in.peek() == 'n') {
    status = in.literal("null");
  } else if (in.peek() == '{') {
    status = in.object([&](std::string_view name) {
      const MetadataMember* member = findMember(name);
      if (member == nullptr) return in.skipValue();
      return std::visit([&](auto field) { return readValue(in, header.*field); }, member->field)
          .withContext(member->key);
    });
  } else {
    status = in.wrongKind("an object");
  }
  if (!status.ok()) return status;
  in.skipWhitespace();
  if (!in.atEnd()) return in.errorAt(in.offset(), "unexpected data after the metadata");
  return Status();
}

}  // namespace

Status decodeMetadata(std::span<const uint8_t> json, PatchHeader& header) {
  JsonScanner in(json);
  if (json.size() >= 3 && json[0] == 0xEF && json[1] == 0xBB && json[2] == 0xBF) {
    return in.errorAt(0, "byte order mark");
  }
  // Lists and texts grow with the metadata, which may hold far more entries
  // than memory does; that is refused like any other unusable metadata.
  try {
    return readDocument(in, header);
  } catch (const std::bad_alloc&) {
    return Status::error("out of memory");
  }
}

}  // namespace patcher::patch
