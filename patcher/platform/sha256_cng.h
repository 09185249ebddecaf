// SHA-256 over the shapes of Windows CNG's hash calls, with every call's
// result checked, so that what a failure gives is tested on every host with
// fake calls. sha256_bcrypt.cc hands it the real ones.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "patcher/status/status.h"

namespace patcher::platform::windows {

// CNG's calls as the digest uses them, each returning an NTSTATUS: negative
// for a failure.
struct CngHashCalls {
  int32_t (*createHash)(void** hash);  // on the process's SHA-256 provider
  int32_t (*hashData)(void* hash, const uint8_t* data, uint32_t size);
  int32_t (*finishHash)(void* hash, uint8_t* digest, uint32_t size);
  void (*destroyHash)(void* hash);
};

// The first failed call is kept, later updates do nothing, and finish()
// reports it: "SHA-256 (Windows CNG): BCryptHashData failed with status
// 0xC0000017". A digest that cannot be made is an error like any other, not
// an abort that would close a dropped-on console window unread.
class CngSha256 {
 public:
  explicit CngSha256(const CngHashCalls& calls);
  ~CngSha256();
  CngSha256(const CngSha256&) = delete;
  CngSha256& operator=(const CngSha256&) = delete;

  void update(std::span<const uint8_t> data);
  // The object is spent afterwards.
  Result<std::array<uint8_t, 32>> finish();

 private:
  void check(int32_t status, const char* call);

  const CngHashCalls& calls_;
  void* hash_ = nullptr;  // set while the hash object exists
  Status failure_;        // the first failed call, if any
};

}  // namespace patcher::platform::windows
