#include <algorithm>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <string>

#include "patcher/platform/sha256.h"

namespace patcher::platform {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  Status failure;  // the library's first failure; later updates do nothing

  void check(bool succeeded, const char* call) {
    if (!succeeded && failure.ok())
      failure = Status::error(std::string("SHA-256 (OpenSSL): ") + call + " failed");
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The released binary carries its own libcrypto; the host's openssl.cnf was
  // written for the host's libcrypto and could ask this one to load modules
  // built for another. A digest needs no configuration.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  state_->context = EVP_MD_CTX_new();
  state_->check(state_->context != nullptr, "EVP_MD_CTX_new");
  if (state_->context != nullptr) {
    state_->check(EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1,
                  "EVP_DigestInit_ex");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::update(std::span<const uint8_t> data) {
  if (!state_->failure.ok()) return;
  // In pieces: a browser's engine runs a function's optimized code only from
  // its next call on, so one call over a large block would run wholly in
  // the first, slow form (a third of the speed, seen with 16 MiB blocks).
  constexpr size_t kPiece = size_t{1} << 20;
  for (size_t done = 0; done < data.size(); done += kPiece) {
    const size_t n = std::min(data.size() - done, kPiece);
    state_->check(EVP_DigestUpdate(state_->context, data.data() + done, n) == 1,
                  "EVP_DigestUpdate");
  }
}

Result<std::array<uint8_t, 32>> Sha256::finish() {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  if (state_->failure.ok()) {
    state_->check(
        EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 && length == digest.size(),
        "EVP_DigestFinal_ex");
  }
  if (!state_->failure.ok()) return state_->failure;
  return digest;
}

}  // namespace patcher::platform
