// Decodes arbitrary input; where liblzma also decodes it, the two results
// must be identical, and where only liblzma decodes it, the refusal must be
// one of the deliberate ones (filter chains, check IDs this decoder refuses).
#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "patcher/xz/xz_stream.h"

namespace {

constexpr size_t kReferenceOutputCap = size_t{64} << 20;

// liblzma's decoding with the same acceptance of concatenation and padding;
// false when it refuses or the output would exceed the cap.
bool referenceDecode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&strm, uint64_t{1} << 30, LZMA_CONCATENATED) != LZMA_OK) return false;
  strm.next_in = data;
  strm.avail_in = size;
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    if (out.size() >= kReferenceOutputCap) break;
    const size_t before = out.size();
    out.resize(before + (1 << 16));
    strm.next_out = out.data() + before;
    strm.avail_out = 1 << 16;
    ret = lzma_code(&strm, LZMA_FINISH);
    out.resize(out.size() - strm.avail_out);
  }
  lzma_end(&strm);
  return ret == LZMA_STREAM_END;
}

bool deliberateRefusal(const std::string& message) {
  return message == "xz: unsupported filter count" || message == "xz: invalid filter id" ||
         message == "xz: invalid flags";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto ours = patcher::xz::decompressXZ({data, size});
  std::vector<uint8_t> reference;
  if (size == 0 || !referenceDecode(data, size, reference)) return 0;
  if (!ours.ok()) {
    if (deliberateRefusal(ours.status().message())) return 0;
    std::fprintf(stderr, "refused what liblzma decodes: %s\n", ours.status().message().c_str());
    std::abort();
  }
  if (*ours != reference) {
    std::fprintf(stderr, "output differs from liblzma's\n");
    std::abort();
  }
  return 0;
}
