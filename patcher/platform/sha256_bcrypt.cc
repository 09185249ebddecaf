#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

#include "patcher/platform/sha256.h"

namespace patcher::platform {

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

// One algorithm provider for the whole process; opening it is the costly part.
BCRYPT_ALG_HANDLE sha256Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
      std::abort();  // no digest means nothing can be verified
    }
    return handle;
  }();
  return provider;
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (BCryptCreateHash(sha256Provider(), &state_->hash, nullptr, 0, nullptr, 0, 0) != 0) {
    std::abort();
  }
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
}

void Sha256::update(std::span<const uint8_t> data) {
  // BCryptHashData takes 32-bit lengths.
  while (!data.empty()) {
    const size_t chunk = data.size() < (1u << 30) ? data.size() : (1u << 30);
    BCryptHashData(state_->hash, const_cast<PUCHAR>(data.data()), static_cast<ULONG>(chunk), 0);
    data = data.subspan(chunk);
  }
}

std::array<uint8_t, 32> Sha256::finish() {
  std::array<uint8_t, 32> digest{};
  BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

}  // namespace patcher::platform
