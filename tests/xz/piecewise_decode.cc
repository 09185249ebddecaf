/*
 * Runs the same compressed bytes through decompressXZ and through XzReader, which pulls them from
 * an in-memory source, and reduces each result to a text. Equal texts are returned once, so a test
 * needs a single comparison to check both decoders.
 */
#include "tests/xz/piecewise_decode.h"

#include <cstring>

#include "patcher/xz/xz_stream.h"

namespace patcher::xz::test_support {
namespace {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const Bytes& data) : data_(data) {}
  uint64_t size() const override { return data_.size(); }
  Status readAt(std::span<uint8_t> buffer, uint64_t offset) override {
    // The offset is tested first so that the subtraction cannot wrap: with 10 bytes of data, 3
    // bytes at offset 8 are refused because only 2 remain.
    if (offset > data_.size() || buffer.size() > data_.size() - offset) return Status::error("EOF");
    if (!buffer.empty()) std::memcpy(buffer.data(), data_.data() + offset, buffer.size());
    return Status();
  }

 private:
  const Bytes& data_;
};

std::string textOf(const Result<Bytes>& result) {
  return result.ok() ? "ok:" + std::string(result->begin(), result->end())
                     : result.status().message();
}

}  // namespace

Result<Bytes> decodeInPieces(const Bytes& data) {
  MemorySource source(data);
  XzReader reader(source);
  Bytes out;
  for (;;) {
    Result<std::span<const uint8_t>> piece = reader.next();
    if (!piece.ok()) return piece.status();
    // An empty piece marks the end; a fault at any point discards the pieces gathered so far.
    if (piece->empty()) return out;
    out.insert(out.end(), piece->begin(), piece->end());
  }
}

std::string outcomeBothWays(const Bytes& data) {
  const std::string whole = textOf(decompressXZ(data));
  const std::string pieces = textOf(decodeInPieces(data));
  if (whole == pieces) return whole;
  return "decompressXZ: " + whole + "; XzReader: " + pieces;
}

}  // namespace patcher::xz::test_support
