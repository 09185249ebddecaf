/*
 * Computes a block's check piece by piece and compares it with the stored bytes. The type given to
 * the constructor steers every later switch: update() continues a CRC from its last value or feeds
 * the hash object, and matches() compares the outcome. The hash object exists for SHA-256 alone,
 * so the other types allocate nothing.
 */
#include "patcher/xz/block_check.h"

#include <algorithm>

#include "patcher/xz/crc32.h"
#include "patcher/xz/crc64.h"
#include "patcher/xz/little_endian.h"

namespace patcher::xz {

bool isSupportedCheck(uint8_t id) { return id == 0x00 || id == 0x01 || id == 0x04 || id == 0x0A; }

size_t checkSize(CheckType type) {
  switch (type) {
    case CheckType::kNone: return 0;
    case CheckType::kCrc32: return 4;
    case CheckType::kCrc64: return 8;
    case CheckType::kSha256: return 32;
  }
  return 0;
}

BlockCheck::BlockCheck(CheckType type) : type_(type) {
  if (type == CheckType::kSha256) sha256_ = std::make_unique<platform::Sha256>();
}

void BlockCheck::update(std::span<const uint8_t> data) {
  switch (type_) {
    case CheckType::kNone: break;
    // The initial 0 is also the CRC of no data, so the first piece needs no special case.
    case CheckType::kCrc32: crc32_ = crc32(data, crc32_); break;
    case CheckType::kCrc64: crc64_ = crc64(data, crc64_); break;
    case CheckType::kSha256: sha256_->update(data); break;
  }
}

Result<bool> BlockCheck::matches(std::span<const uint8_t> stored) {
  // Keeps the fixed-width loads below inside the span.
  if (stored.size() != checkSize(type_)) return false;
  // CRCs are stored little-endian, the digest in its own byte order.
  switch (type_) {
    case CheckType::kNone: return true;
    case CheckType::kCrc32: return loadLe<uint32_t>(stored.data()) == crc32_;
    case CheckType::kCrc64: return loadLe<uint64_t>(stored.data()) == crc64_;
    case CheckType::kSha256: {
      const Result<std::array<uint8_t, 32>> digest = sha256_->finish();
      if (!digest.ok()) return digest.status();
      return std::equal(stored.begin(), stored.end(), digest->begin());
    }
  }
  return false;
}

}  // namespace patcher::xz
