// Hand assembly of .xz streams for tests: each part laid out as the format
// does, with correct CRCs, so that a test can plant one fault at its real place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace patcher::xz::test_support {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text);
Bytes concat(std::initializer_list<Bytes> parts);

// An .xz variable-length integer, padded with continuation bytes to `minLength`.
Bytes uvarint(uint64_t value, size_t minLength = 1);

// LZMA2 data holding `content` as uncompressed chunks (the first one resets
// the dictionary), ended by the end-of-data byte.
Bytes storedLzma2(std::span<const uint8_t> content);

// Block header fields after the size byte: block flags, the LZMA2 filter with
// dictionary property `dictProperty`, and the optional sizes before it.
Bytes blockHeaderFields(std::optional<uint64_t> compressedSize = {},
                        std::optional<uint64_t> uncompressedSize = {}, uint8_t dictProperty = 0);

struct TestBlock {
  Bytes content;                      // what the block decodes to; its check covers this
  std::optional<Bytes> lzma2;         // default storedLzma2(content)
  std::optional<Bytes> headerFields;  // default blockHeaderFields(); zero-padded to size
};

struct TestStream {
  uint8_t check = 0x04;
  std::vector<TestBlock> blocks;
  // Raw record count and records; by default those of `blocks`.
  std::optional<Bytes> indexBody;
};

// A built stream and where its parts begin.
struct BuiltStream {
  Bytes bytes;
  std::vector<size_t> blockAt;  // block header size byte
  std::vector<size_t> dataAt;   // LZMA2 data
  std::vector<size_t> checkAt;  // stored check
  size_t indexAt = 0;           // index indicator
  size_t footerAt = 0;
};

BuiltStream buildStream(const TestStream& stream);

// Stores little-endian CRC-32 of bytes[from, to) at bytes[at].
void fixCrc32(Bytes& bytes, size_t from, size_t to, size_t at);
// The CRC fix-ups after a change in a part: stream header flags, the block
// header beginning at `at`, the index, the footer.
void fixHeaderCrc(Bytes& bytes, size_t streamAt = 0);
void fixBlockHeaderCrc(Bytes& bytes, size_t at);
void fixIndexCrc(Bytes& bytes, const BuiltStream& layout);
void fixFooterCrc(Bytes& bytes, size_t footerAt);

}  // namespace patcher::xz::test_support
