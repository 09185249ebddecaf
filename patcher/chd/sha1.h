// SHA-1, for the one check a CHD file keeps over its metadata: the header's
// combined digest of the raw data's SHA-1 and every checksummed metadata item.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace patcher::chd {

using Sha1Digest = std::array<uint8_t, 20>;

class Sha1 {
 public:
  Sha1() = default;
  // With `portable`, never the CPU's SHA instructions (which are used where
  // the CPU has them): for the tests of both ways.
  explicit Sha1(bool portable) : portable_(portable) {}

  void update(std::span<const uint8_t> data);
  Sha1Digest finish();

 private:
  void blocks(const uint8_t* bytes, size_t count);

  bool portable_ = false;
  uint32_t state_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint8_t pending_[64] = {};
  size_t pendingBytes_ = 0;
  uint64_t totalBytes_ = 0;
};

Sha1Digest sha1(std::span<const uint8_t> data);

}  // namespace patcher::chd
