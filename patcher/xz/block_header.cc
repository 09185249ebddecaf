/*
 * Turns the bytes of a block header into its optional sizes and the LZMA2 dictionary size. The CRC
 * is compared first, so the field checks only run on bytes that match it. One pointer then moves
 * through the fields, each read starting where the last one ended and stopping before the CRC, and
 * the first fault found is returned.
 */
#include "patcher/xz/block_header.h"

#include "patcher/xz/crc32.h"
#include "patcher/xz/little_endian.h"
#include "patcher/xz/uvarint.h"
#include "patcher/xz/xz_error.h"

namespace patcher::xz {
namespace {

using enum XzError;

constexpr uint64_t kLzma2FilterId = 0x21;

// One header field; fields that run into the CRC are malformed.
Status readField(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
  switch (readUvarint(p, end, value)) {
    case UvarintResult::kOk: return Status();
    case UvarintResult::kEnded: return xzError(kBlockHeaderFieldsTooLong);
    case UvarintResult::kOverflow: return xzError(kUvarintOverflow);
  }
  return Status();
}

Status readSize(const uint8_t*& p, const uint8_t* end, std::optional<uint64_t>& size) {
  uint64_t value = 0;
  if (Status s = readField(p, end, value); !s.ok()) return s;
  if (value >= uint64_t{1} << 63) return xzError(kBlockSizeOverflow);
  size = value;
  return Status();
}

}  // namespace

uint32_t dictSizeFromProperty(uint8_t property) {
  // The formula would give 2 << 31 here, one more than 32 bits can hold.
  if (property == kMaxDictSizeProperty) return 0xFFFFFFFFu;
  // Bit 0 picks 2 or 3 and the other bits the shift: 0 gives 2 << 11 = 4 KiB, 39 gives 3 << 30 = 3
  // GiB.
  return (2u | (property & 1u)) << (property / 2 + 11);
}

Result<BlockHeader> parseBlockHeader(std::span<const uint8_t> header) {
  // Needs at least six bytes: size byte, flags and CRC.
  const size_t size = header.size();
  if (crc32(header.first(size - 4)) != loadLe<uint32_t>(header.data() + size - 4)) {
    return xzError(kBlockHeaderChecksum);
  }
  const uint8_t flags = header[1];
  if (flags & 0x3C) return xzError(kReservedBlockFlags);

  BlockHeader result;
  const uint8_t* p = header.data() + 2;
  const uint8_t* const end = header.data() + size - 4;
  if (flags & 0x40) {
    if (Status s = readSize(p, end, result.compressedSize); !s.ok()) return s;
  }
  if (flags & 0x80) {
    if (Status s = readSize(p, end, result.uncompressedSize); !s.ok()) return s;
  }
  // These bits store the filter count less one, so zero means a single filter.
  if ((flags & 0x03) != 0) return xzError(kFilterCount);

  uint64_t id = 0;
  if (Status s = readField(p, end, id); !s.ok()) return s;
  if (id != kLzma2FilterId) {
    return xzError(id >= uint64_t{1} << 62 ? kReservedFilterId : kFilterId);
  }
  uint64_t propertiesSize = 0;
  if (Status s = readField(p, end, propertiesSize); !s.ok()) return s;
  if (propertiesSize != 1) return xzError(kFilterPropertiesSize);
  // The property byte is read directly, without readField, so the end must be tested here.
  if (p == end) return xzError(kBlockHeaderFieldsTooLong);
  const uint8_t property = *p++;
  if (property > kMaxDictSizeProperty) return xzError(kDictSizeProperty);
  result.dictSize = dictSizeFromProperty(property);

  for (; p != end; ++p) {
    if (*p != 0) return xzError(kBlockHeaderPadding);
  }
  return result;
}

}  // namespace patcher::xz
