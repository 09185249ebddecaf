/*
 * Turns a filled-in header and a set of stored stream files into one patch file. The append
 * helpers build the metadata as JSON text in memory, with an overload of appendValue chosen by
 * each field's type. The file writer then puts out magic, version and metadata length, the
 * metadata, and the streams in index order. A single Status runs through the steps, so the first
 * failure stops the writing.
 */
#include "mkpatch/patch_file_writer.h"

#include <algorithm>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "mkpatch/interruption.h"
#include "patcher/platform/file.h"

namespace mkpatch {
namespace {

using patcher::Status;
using patcher::patch::SectorRun;

// The stored streams are copied into the patch this much at a time.
constexpr size_t kCopyChunk = size_t{1} << 20;

void appendString(std::string& json, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  json += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (byte < 0x20) {
          json += "\\u00";
          json += kDigits[byte >> 4];
          json += kDigits[byte & 0x0F];
        } else {
          json += c;
        }
    }
  }
  json += '"';
}

void appendRun(std::string& json, const SectorRun& run) {
  json += '[' + std::to_string(run.First) + ',' + std::to_string(run.Count) + ']';
}

template <typename T, typename Append>
void appendList(std::string& json, const std::vector<T>& items, Append append) {
  json += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) json += ',';
    append(json, items[i]);
  }
  json += ']';
}

void appendInteger(std::string& json, int64_t value) { json += std::to_string(value); }

// One writer for each kind of field of patcher::patch::MetadataField.
void appendValue(std::string& json, int64_t value) { appendInteger(json, value); }
void appendValue(std::string& json, const std::string& text) { appendString(json, text); }
void appendValue(std::string& json, const std::vector<int64_t>& lbas) {
  appendList(json, lbas, appendInteger);
}
void appendValue(std::string& json, const std::vector<SectorRun>& runs) {
  appendList(json, runs, appendRun);
}
// The map iterates in name order, so the same bases give the same text whatever order they were
// added in.
void appendValue(std::string& json, const std::map<std::string, SectorRun>& bases) {
  json += '{';
  bool first = true;
  for (const auto& [name, run] : bases) {
    if (!first) json += ',';
    first = false;
    appendString(json, name);
    json += ':';
    appendRun(json, run);
  }
  json += '}';
}

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Shifts rather than a memory copy, so the byte order doesn't depend on the machine: 0x0102 is
// stored as 02 01 00 00.
void appendLittleEndian32(std::string& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::string metadataJson(const patcher::patch::PatchHeader& header) {
  std::string json = "{";
  for (const patcher::patch::MetadataMember& member : patcher::patch::kMetadataMembers) {
    // A length of 1 means only the opening brace is there, so the first member gets no comma.
    if (json.size() > 1) json += ',';
    appendString(json, member.key);
    json += ':';
    std::visit([&](auto field) { appendValue(json, header.*field); }, member.field);
  }
  json += '}';
  return json;
}

Status writePatchFile(patcher::platform::File& file, const patcher::patch::PatchHeader& header,
                      std::array<patcher::platform::File, patcher::patch::kStreamCount>& streams) {
  const std::string metadata = metadataJson(header);
  // The preamble stores this length in 32 bits; a larger one would be cut by the cast below.
  if (metadata.size() > std::numeric_limits<uint32_t>::max()) {
    return Status::error("patch metadata too large: " + std::to_string(metadata.size()) + " bytes");
  }
  std::string preamble(patcher::patch::kPatchMagic);
  appendLittleEndian32(preamble, patcher::patch::kPatchVersion);
  appendLittleEndian32(preamble, static_cast<uint32_t>(metadata.size()));

  Status s = file.write(bytesOf(preamble));
  if (s.ok()) s = file.write(bytesOf(metadata));
  std::vector<uint8_t> chunk(kCopyChunk);
  for (size_t i = 0; i < streams.size() && s.ok(); ++i) {
    const int64_t size = header.StreamSizes[i];
    // The last part is shortened to what remains: 2.5 MiB goes out as 1, 1 and 0.5 MiB. An empty
    // stream writes nothing.
    for (int64_t at = 0; at < size && s.ok(); at += static_cast<int64_t>(chunk.size())) {
      const auto part = std::span(chunk).first(
          static_cast<size_t>(std::min<int64_t>(size - at, static_cast<int64_t>(chunk.size()))));
      s = checkInterruption();
      if (s.ok()) s = streams[i].readAt(part, at);
      if (s.ok()) s = file.write(part);
    }
  }
  // On the disk before it is verified and named: a power cut never leaves a
  // named patch that was only in the system's cache.
  if (s.ok()) s = file.sync();
  // Closed after a failure too, but the earlier error is the one reported; a failed close counts
  // only when all else succeeded.
  Status closed = file.close();
  return s.ok() ? closed : s;
}

}  // namespace mkpatch
