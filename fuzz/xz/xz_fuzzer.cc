// Decodes arbitrary input; where liblzma also decodes it, the two results
// must be identical, and where only liblzma decodes it, the refusal must be
// one of the deliberate ones (filter chains, check IDs this decoder refuses).
// The same input read in pieces through XzReader must end exactly as
// decompressXZ does: the same bytes or the same refusal.
#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

class MemorySource : public patcher::xz::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  patcher::Status readAt(std::span<uint8_t> buffer, uint64_t offset) override {
    if (!buffer.empty()) std::memcpy(buffer.data(), data_ + offset, buffer.size());
    return patcher::Status();
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// decompressXZ's outcome through XzReader.
patcher::Result<std::vector<uint8_t>> decodeInPieces(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  patcher::xz::XzReader reader(source);
  std::vector<uint8_t> out;
  for (;;) {
    auto piece = reader.next();
    if (!piece.ok()) return piece.status();
    if (piece->empty()) return out;
    out.insert(out.end(), piece->begin(), piece->end());
  }
}

bool deliberateRefusal(const std::string& message) {
  return message == "xz: unsupported filter count" || message == "xz: invalid filter id" ||
         message == "xz: invalid flags";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto ours = patcher::xz::decompressXZ({data, size});
  auto pieces = decodeInPieces(data, size);
  if (ours.ok() != pieces.ok() || (ours.ok() && *ours != *pieces) ||
      (!ours.ok() && ours.status().message() != pieces.status().message())) {
    std::fprintf(stderr, "XzReader ends otherwise than decompressXZ\n");
    std::abort();
  }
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
