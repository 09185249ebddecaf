// Decoding of .xz data (LZMA2 filter): held whole in memory, or read from a
// source and handed on a chunk at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "patcher/status/status.h"
#include "patcher/xz/input_window.h"

namespace patcher::xz {

// The decoded bytes of all concatenated streams in `data`, or the first fault.
// Empty input decodes to nothing.
Result<std::vector<uint8_t>> decompressXZ(std::span<const uint8_t> data);

// The decoded size that the indexes of the streams in `source` state, read
// from its last 64 KiB without decoding; 0 when they cannot be read there or
// state an implausible size. Only decoding the whole input proves it. Fails
// with the source's read error.
Result<uint64_t> statedDecodedSize(ByteSource& source);

// decompressXZ's decoding of the data of `source`, in pieces: it holds the
// compressed bytes of about one read and, of the decoded bytes, only the
// last dictionary size of the block being decoded (never more than the
// block has decoded) and the chunk being handed on. It accepts and refuses
// exactly what decompressXZ does, with the same messages, and passes the
// source's read errors on. `source` must outlive the reader.
class XzReader {
 public:
  explicit XzReader(ByteSource& source);
  ~XzReader();
  XzReader(XzReader&&) noexcept;
  XzReader& operator=(XzReader&&) noexcept;

  // The next decoded bytes, valid until the next call; empty once all of
  // the input has been decoded and checked (at once for an empty source).
  // After a fault, every call returns that fault.
  Result<std::span<const uint8_t>> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace patcher::xz
