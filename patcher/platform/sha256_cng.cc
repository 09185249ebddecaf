/*
 * Drives one hash object from creation to destruction, passing the status of each create, data and
 * finish call to check(). The first negative status stays in failure_, which stops update() and
 * finish() from making further hash calls, so they never use a hash that was not created.
 */
#include "patcher/platform/sha256_cng.h"

#include <cinttypes>
#include <cstdio>

namespace patcher::platform::windows {

CngSha256::CngSha256(const CngHashCalls& calls) : calls_(calls) {
  check(calls_.createHash(&hash_), "BCryptCreateHash");
  // Null tells the destructor that there is nothing to destroy.
  if (!failure_.ok()) hash_ = nullptr;
}

CngSha256::~CngSha256() {
  if (hash_ != nullptr) calls_.destroyHash(hash_);
}

void CngSha256::check(int32_t status, const char* call) {
  if (status >= 0 || !failure_.ok()) return;
  char code[16];
  // The unsigned cast gives the familiar form: -1073741801 prints as 0xC0000017.
  std::snprintf(code, sizeof code, "0x%08" PRIX32, static_cast<uint32_t>(status));
  failure_ =
      Status::error(std::string("SHA-256 (Windows CNG): ") + call + " failed with status " + code);
}

void CngSha256::update(std::span<const uint8_t> data) {
  // CNG takes 32-bit lengths.
  while (!data.empty() && failure_.ok()) {
    // Pieces of at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5.
    const size_t chunk = data.size() < (size_t{1} << 30) ? data.size() : (size_t{1} << 30);
    check(calls_.hashData(hash_, data.data(), static_cast<uint32_t>(chunk)), "BCryptHashData");
    data = data.subspan(chunk);
  }
}

Result<std::array<uint8_t, 32>> CngSha256::finish() {
  std::array<uint8_t, 32> digest{};
  if (failure_.ok()) {
    check(calls_.finishHash(hash_, digest.data(), static_cast<uint32_t>(digest.size())),
          "BCryptFinishHash");
  }
  if (!failure_.ok()) return failure_;
  return digest;
}

}  // namespace patcher::platform::windows
