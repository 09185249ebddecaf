#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "patcher/platform/sha256.h"

namespace patcher::platform {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The released binary carries its own libcrypto; the host's openssl.cnf was
  // written for the host's libcrypto and could ask this one to load modules
  // built for another. A digest needs no configuration.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  state_->context = EVP_MD_CTX_new();
  // Without a digest context nothing can be verified; there is no sane way on.
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::update(std::span<const uint8_t> data) {
  EVP_DigestUpdate(state_->context, data.data(), data.size());
}

std::array<uint8_t, 32> Sha256::finish() {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return digest;
}

}  // namespace patcher::platform
