/*
 * Binds Sha256 to Windows CNG. The kCng table wraps the BCrypt calls as plain function pointers,
 * and State holds a CngSha256 that drives them and keeps the first failure, so Sha256's own
 * methods only forward to it.
 */
#include <windows.h>
#include <bcrypt.h>

#include "patcher/platform/sha256.h"
#include "patcher/platform/sha256_cng.h"

namespace patcher::platform {
namespace {

// One algorithm provider for the whole process; opening it is the costly
// part. Its failure is given again to every digest that asks.
NTSTATUS sha256Provider(BCRYPT_ALG_HANDLE& provider) {
  static BCRYPT_ALG_HANDLE handle = nullptr;
  // A static initializer runs once even when several threads arrive together, and later calls
  // reuse both the handle and the status.
  static const NTSTATUS opened =
      BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  provider = handle;
  return opened;
}

const windows::CngHashCalls kCng{
    [](void** hash) -> int32_t {
      BCRYPT_ALG_HANDLE provider = nullptr;
      // A failed open ends here, so CngSha256 reports its status under the name BCryptCreateHash.
      if (const NTSTATUS opened = sha256Provider(provider); opened < 0) return opened;
      // With no object buffer given, CNG allocates the hash object's memory itself and
      // BCryptDestroyHash releases it.
      return BCryptCreateHash(provider, reinterpret_cast<BCRYPT_HASH_HANDLE*>(hash), nullptr, 0,
                              nullptr, 0, 0);
    },
    [](void* hash, const uint8_t* data, uint32_t size) -> int32_t {
      return BCryptHashData(hash, const_cast<PUCHAR>(data), size, 0);
    },
    [](void* hash, uint8_t* digest, uint32_t size) -> int32_t {
      return BCryptFinishHash(hash, digest, size, 0);
    },
    [](void* hash) { BCryptDestroyHash(hash); },
};

}  // namespace

struct Sha256::State {
  windows::CngSha256 digest{kCng};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const uint8_t> data) { state_->digest.update(data); }

Result<std::array<uint8_t, 32>> Sha256::finish() { return state_->digest.finish(); }

}  // namespace patcher::platform
