/*
 * Turns a patch file into an OpenPatch in one forward pass: preamble, metadata bytes, decoded
 * header, each checked before the next step relies on it. The file is handed on still positioned
 * just past the metadata, because readPatchStreams continues from there without seeking. That
 * function also calls readExactBytes, so stream sizes meet the same limit on memory growth as the
 * metadata size.
 */
#include "patcher/patch/patch_format.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "patcher/patch/metadata_reader.h"
#include "patcher/text/shown_name.h"

namespace patcher::patch {
namespace {

uint32_t littleEndian32(const uint8_t* bytes) {
  // Each byte is widened before its shift: a plain uint8_t would promote to signed int, where a
  // high byte shifted by 24 reaches the sign bit.
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// readExactBytes's buffer starts at this size and then doubles, so it never
// grows far beyond what the file has actually delivered.
constexpr size_t kFirstReadSize = size_t{1} << 20;

}  // namespace

Result<std::vector<uint8_t>> readExactBytes(platform::File& file, int64_t size) {
  if (size < 0) return Status::error("cannot read a negative number of bytes");
  const auto wanted = static_cast<uint64_t>(size);
  std::vector<uint8_t> data;
  size_t filled = 0;
  while (filled < wanted) {
    // Grows only once full, so short reads first use up the space there is. A size of 5 MiB grows
    // the buffer to 1, 2, 4 and then 5 MiB.
    if (filled == data.size()) {
      const size_t step = static_cast<size_t>(
          std::min<uint64_t>(wanted - filled, std::max(filled, kFirstReadSize)));
      // A patch may state sizes that the file really holds but memory does
      // not; that must end the run with an error, not abort it.
      try {
        data.reserve(filled + step);  // exact, so a complete read ends with capacity == size
        data.resize(filled + step);
      } catch (const std::bad_alloc&) {
        return Status::error("out of memory for " + std::to_string(wanted) + " bytes");
      }
    }
    Result<size_t> n = file.read(std::span<uint8_t>(data).subspan(filled));
    if (!n.ok()) return n.status();
    // The span is not empty here, since a full buffer has just grown, so zero bytes can only mean
    // the end of the file.
    if (*n == 0) return filled == 0 ? eofError() : unexpectedEofError();
    filled += *n;
  }
  return data;
}

Result<OpenPatch> openPatch(const std::string& patchPath, platform::FileSystem& fs) {
  Result<platform::File> file = fs.openRead(patchPath);
  if (!file.ok())
    return file.status().withContext("cannot open patch file " + text::shownName(patchPath));

  uint8_t preamble[kPreambleSize];
  Status status = file->readFull(preamble);
  if (!status.ok()) return status.withContext("invalid patch header");
  if (std::memcmp(preamble, kPatchMagic.data(), kPatchMagic.size()) != 0) {
    return Status::error("unsupported patch magic (expected DSCPATCH)");
  }
  const uint32_t version = littleEndian32(preamble + 8);
  if (version != kPatchVersion) {
    return Status::error("unsupported patch version: " + std::to_string(version));
  }
  const uint32_t metadataSize = littleEndian32(preamble + 12);

  Result<std::vector<uint8_t>> metadata = readExactBytes(*file, metadataSize);
  if (!metadata.ok()) return metadata.status().withContext("cannot read patch metadata");

  PatchHeader header;
  status = decodeMetadata(*metadata, header);
  if (!status.ok()) return status.withContext("corrupt patch metadata");
  // readPatchStreams indexes StreamSizes by stream number without checking, so the count must be
  // settled here.
  if (header.StreamSizes.size() != kStreamCount) {
    return Status::error("invalid stream count in patch");
  }
  for (size_t i = 0; i < kStreamCount; ++i) {
    if (header.StreamSizes[i] < 0) {
      return Status::error("invalid size of stream " + std::to_string(i) +
                           " in patch: " + std::to_string(header.StreamSizes[i]));
    }
  }
  // Widened before adding, so a metadata length near the 32-bit limit cannot wrap; 100 bytes of
  // metadata give offset 116.
  return OpenPatch{std::move(*file), std::move(header),
                   static_cast<int64_t>(kPreambleSize) + metadataSize};
}

}  // namespace patcher::patch
