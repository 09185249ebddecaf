/*
 * Builds .xz streams byte by byte, so that tests can also make ones that break the format.
 * buildStream writes the stream header, the blocks, the index and the footer in order, taking a
 * block's header fields, its LZMA2 data or the index body from the caller where given and deriving
 * them otherwise. It records where the parts begin, so a test can alter a byte and then call the
 * matching fix function, which recomputes the CRC-32 over that part and lets the decoder get past
 * it to the altered field.
 */
#include "tests/xz/stream_builder.h"

#include <algorithm>

#include "patcher/xz/crc32.h"
#include "patcher/xz/crc64.h"
#include "patcher/platform/sha256.h"

namespace patcher::xz::test_support {
namespace {

void putLe(Bytes& out, uint64_t value, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes checkOf(uint8_t type, const Bytes& content) {
  Bytes out;
  switch (type) {
    case 0x01: putLe(out, crc32(content), 4); break;
    case 0x04: putLe(out, crc64(content), 8); break;
    case 0x0A: {
      platform::Sha256 sha;
      sha.update(content);
      auto digest = sha.finish().value();
      out.assign(digest.begin(), digest.end());
      break;
    }
    // Type 0x00 and types not handled above get no check bytes at all.
    default: break;
  }
  return out;
}

}  // namespace

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Seven bits per byte, lowest first, with the top bit set on all but the last: 300 gives 0xAC
// 0x02. `minLength` forces an overlong form, so 5 with a minimum of 3 gives 0x85 0x80 0x00.
Bytes uvarint(uint64_t value, size_t minLength) {
  Bytes out;
  do {
    out.push_back(static_cast<uint8_t>(value & 0x7F) | 0x80);
    value >>= 7;
  } while (value != 0 || out.size() < minLength);
  out.back() &= 0x7F;
  return out;
}

Bytes storedLzma2(std::span<const uint8_t> content) {
  Bytes out;
  // A chunk holds at most 65536 bytes because its size minus one is stored in two bytes. The first
  // resets the dictionary and the later ones keep it; empty content yields just the end byte.
  for (size_t at = 0; at < content.size(); at += 65536) {
    const size_t n = std::min<size_t>(65536, content.size() - at);
    out.push_back(at == 0 ? 0x01 : 0x02);
    out.push_back(static_cast<uint8_t>((n - 1) >> 8));
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), content.begin() + at, content.begin() + at + n);
  }
  out.push_back(0x00);
  return out;
}

Bytes blockHeaderFields(std::optional<uint64_t> compressedSize,
                        std::optional<uint64_t> uncompressedSize, uint8_t dictProperty) {
  Bytes out{static_cast<uint8_t>((compressedSize ? 0x40 : 0) | (uncompressedSize ? 0x80 : 0))};
  if (compressedSize) out = concat({out, uvarint(*compressedSize)});
  if (uncompressedSize) out = concat({out, uvarint(*uncompressedSize)});
  return concat({out, {0x21, 0x01, dictProperty}});
}

BuiltStream buildStream(const TestStream& stream) {
  BuiltStream built;
  Bytes& b = built.bytes;
  b = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00, stream.check, 0, 0, 0, 0};
  fixHeaderCrc(b);

  Bytes records;
  for (const TestBlock& block : stream.blocks) {
    const Bytes fields = block.headerFields ? *block.headerFields : blockHeaderFields();
    const Bytes data = block.lzma2 ? *block.lzma2 : storedLzma2(block.content);
    // Size byte, fields and CRC, rounded up to a multiple of four: 4 bytes of fields give 12,
    // stored as 12 / 4 - 1 = 2.
    const size_t headerSize = (1 + fields.size() + 4 + 3) / 4 * 4;
    built.blockAt.push_back(b.size());
    b.push_back(static_cast<uint8_t>(headerSize / 4 - 1));
    b.insert(b.end(), fields.begin(), fields.end());
    b.resize(built.blockAt.back() + headerSize - 4, 0);
    putLe(b, crc32({b.data() + built.blockAt.back(), headerSize - 4}), 4);
    built.dataAt.push_back(b.size());
    b.insert(b.end(), data.begin(), data.end());
    while ((b.size() - built.blockAt.back()) % 4 != 0) b.push_back(0);
    built.checkAt.push_back(b.size());
    const Bytes check = checkOf(stream.check, block.content);
    b.insert(b.end(), check.begin(), check.end());
    // The index wants this size without the block padding. Four stored bytes with a CRC-32 give 12
    // + 8 + 4 = 24.
    const uint64_t unpadded = headerSize + data.size() + check.size();
    records = concat({records, uvarint(unpadded), uvarint(block.content.size())});
  }

  built.indexAt = b.size();
  // The zero stands where another block would have its size byte, which tells a decoder that the
  // index begins.
  b.push_back(0x00);
  const Bytes body = stream.indexBody ? *stream.indexBody
                                      : concat({uvarint(stream.blocks.size()), records});
  b.insert(b.end(), body.begin(), body.end());
  while ((b.size() - built.indexAt) % 4 != 0) b.push_back(0);
  putLe(b, crc32({b.data() + built.indexAt, b.size() - built.indexAt}), 4);
  const uint64_t indexSize = b.size() - built.indexAt;

  built.footerAt = b.size();
  // Holds the place of the footer's CRC, which fixFooterCrc fills in once the size and flags it
  // covers are written.
  putLe(b, 0, 4);
  putLe(b, indexSize / 4 - 1, 4);
  b.insert(b.end(), {0x00, stream.check, 'Y', 'Z'});
  fixFooterCrc(b, built.footerAt);
  return built;
}

void fixCrc32(Bytes& bytes, size_t from, size_t to, size_t at) {
  const uint32_t crc = crc32({bytes.data() + from, to - from});
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(crc >> (8 * i));
}

void fixHeaderCrc(Bytes& bytes, size_t streamAt) {
  fixCrc32(bytes, streamAt + 6, streamAt + 8, streamAt + 8);
}

void fixBlockHeaderCrc(Bytes& bytes, size_t at) {
  const size_t size = (size_t{bytes[at]} + 1) * 4;
  fixCrc32(bytes, at, at + size - 4, at + size - 4);
}

void fixIndexCrc(Bytes& bytes, const BuiltStream& layout) {
  // The index CRC is the last four bytes before the footer, so `layout` must still fit `bytes`:
  // changing a byte is fine, inserting one is not.
  fixCrc32(bytes, layout.indexAt, layout.footerAt - 4, layout.footerAt - 4);
}

void fixFooterCrc(Bytes& bytes, size_t footerAt) {
  fixCrc32(bytes, footerAt + 4, footerAt + 10, footerAt);
}

}  // namespace patcher::xz::test_support
