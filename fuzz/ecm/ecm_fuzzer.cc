// Decodes arbitrary input to its end or its first fault. The size walk must
// agree with the decoder: on a file the decoder takes whole, it gives the
// same size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "patcher/ecm/ecm_decoder.h"

namespace {

using patcher::Result;

// The input, served in reads of varying length so that every buffer
// boundary of the decoder is crossed somewhere.
class FuzzInput : public patcher::ecm::ByteInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  Result<size_t> read(std::span<uint8_t> buffer) override {
    const size_t want = std::min(buffer.size(), 1 + (position_ * 7919) % 5000);
    const size_t n = std::min(want, size_ - position_);
    if (n > 0) std::memcpy(buffer.data(), data_ + position_, n);
    position_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  patcher::ecm::EcmDecoder decoder(input);
  std::vector<uint8_t> buffer(4099);
  bool decoded = false;
  for (;;) {
    Result<size_t> got = decoder.read(buffer);
    if (!got.ok()) break;
    if (*got == 0) {
      decoded = true;
      break;
    }
  }
  FuzzInput again(data, size);
  Result<int64_t> walked = patcher::ecm::decodedSize(again, INT64_MAX);
  if (decoded && (!walked.ok() || *walked != decoder.position())) std::abort();
  return 0;
}
