#include "patcher/xz/block_header.h"

#include "patcher/xz/crc32.h"
#include "patcher/xz/uvarint.h"

namespace patcher::xz {
namespace {

constexpr uint64_t kLzma2FilterId = 0x21;

uint32_t readLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

Status fieldsTooLongError() { return Status::error("xz: block header fields run past its size"); }

// One header field; fields that run into the CRC are malformed.
Status readField(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
  switch (readUvarint(p, end, value)) {
    case UvarintResult::kOk: return Status();
    case UvarintResult::kEnded: return fieldsTooLongError();
    case UvarintResult::kOverflow: return Status::error(kUvarintOverflow);
  }
  return Status();
}

Status readSize(const uint8_t*& p, const uint8_t* end, std::optional<uint64_t>& size) {
  uint64_t value = 0;
  if (Status s = readField(p, end, value); !s.ok()) return s;
  if (value >= uint64_t{1} << 63) return Status::error("xz: size overflow in block header");
  size = value;
  return Status();
}

// 4 KiB to 4 GiB - 1: 2 or 3 times a power of two, the top value capped.
uint32_t dictSizeFromProperty(uint8_t property) {
  if (property == 40) return 0xFFFFFFFFu;
  return (2u | (property & 1u)) << (property / 2 + 11);
}

}  // namespace

Result<BlockHeader> parseBlockHeader(std::span<const uint8_t> header) {
  const size_t size = header.size();
  if (crc32(header.first(size - 4)) != readLe32(header.data() + size - 4)) {
    return Status::error("xz: checksum error for block header");
  }
  const uint8_t flags = header[1];
  if (flags & 0x3C) return Status::error("xz: reserved block header flags set");

  BlockHeader result;
  const uint8_t* p = header.data() + 2;
  const uint8_t* const end = header.data() + size - 4;
  if (flags & 0x40) {
    if (Status s = readSize(p, end, result.compressedSize); !s.ok()) return s;
  }
  if (flags & 0x80) {
    if (Status s = readSize(p, end, result.uncompressedSize); !s.ok()) return s;
  }
  if ((flags & 0x03) != 0) return Status::error("xz: unsupported filter count");

  uint64_t id = 0;
  if (Status s = readField(p, end, id); !s.ok()) return s;
  if (id != kLzma2FilterId) {
    return Status::error(id >= uint64_t{1} << 62 ? "xz: reserved filter id in block stream header"
                                                 : "xz: invalid filter id");
  }
  uint64_t propertiesSize = 0;
  if (Status s = readField(p, end, propertiesSize); !s.ok()) return s;
  if (propertiesSize != 1) return Status::error("xz: wrong LZMA2 filter size");
  if (p == end) return fieldsTooLongError();
  const uint8_t property = *p++;
  if (property > 40) return Status::error("xz: wrong LZMA2 dictionary size property");
  result.dictSize = dictSizeFromProperty(property);

  for (; p != end; ++p) {
    if (*p != 0) return Status::error("xz: padding (4 zero bytes) encountered");
  }
  return result;
}

}  // namespace patcher::xz
