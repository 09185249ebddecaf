// The integrity check that a stream's flags choose for each of its blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "patcher/platform/sha256.h"

namespace patcher::xz {

// Check IDs of the stream flags that this decoder verifies.
enum class CheckType : uint8_t { kNone = 0x00, kCrc32 = 0x01, kCrc64 = 0x04, kSha256 = 0x0A };

// True for the four IDs above; every other ID is refused.
bool isSupportedCheck(uint8_t id);

// Bytes of the stored check after each block.
size_t checkSize(CheckType type);

// The check of one block's uncompressed data, fed piece by piece as it is decoded.
class BlockCheck {
 public:
  explicit BlockCheck(CheckType type);

  void update(std::span<const uint8_t> data);
  // Whether `stored` (checkSize bytes, as in the file) equals the check of
  // everything given to update(); call once. Fails only when the system's
  // SHA-256 does.
  Result<bool> matches(std::span<const uint8_t> stored);

 private:
  CheckType type_;
  uint32_t crc32_ = 0;
  uint64_t crc64_ = 0;
  std::unique_ptr<platform::Sha256> sha256_;
};

}  // namespace patcher::xz
