// SHA-256 through the system's crypto library (OpenSSL EVP on Linux, CNG on
// Windows); both use the CPU's SHA instructions where it has them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "patcher/status/status.h"

namespace patcher::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const uint8_t> data);
  // The digest of everything given to update(), or the library's first
  // failure ("SHA-256 (Windows CNG): CALL failed with status 0x...",
  // "SHA-256 (OpenSSL): CALL failed"); the object is spent afterwards.
  Result<std::array<uint8_t, 32>> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace patcher::platform
