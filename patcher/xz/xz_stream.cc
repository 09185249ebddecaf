/*
 * Decodes .xz input whole into one vector, or piece by piece through a reader that keeps the
 * decoder's state between calls. Each call of the reader runs one decoder step and returns a view
 * of the bytes just added at the end of the output buffer. It remembers a fault or the end, and
 * the decoder does not run again after either.
 */
#include "patcher/xz/xz_stream.h"

#include <algorithm>

#include "patcher/xz/output_buffer.h"
#include "patcher/xz/size_hint.h"
#include "patcher/xz/stream_decoder.h"

namespace patcher::xz {

Result<std::vector<uint8_t>> decompressXZ(std::span<const uint8_t> data) {
  // An empty stream is stored as nothing at all; there is no decoder to run.
  if (data.empty()) return std::vector<uint8_t>();
  std::vector<uint8_t> out;
  if (Status s = xz::decodeStreams(data, out); !s.ok()) return s;
  return out;
}

Result<uint64_t> statedDecodedSize(ByteSource& source) {
  constexpr uint64_t kTailBytes = uint64_t{1} << 16;
  const uint64_t size = source.size();
  // An input of 100,000 bytes gives a tail of 65,536, read from offset 34,464.
  std::vector<uint8_t> tail(static_cast<size_t>(std::min(size, kTailBytes)));
  if (Status s = source.readAt(tail, size - tail.size()); !s.ok()) return s;
  return statedDecodedSize(tail, size);
}

// The decoder keeps references to `in` and `out`, so they are declared before it; on the heap,
// their addresses survive a move of the reader.
struct XzReader::State {
  explicit State(ByteSource& source) : in(source), decoder(in, out) {}
  InputWindow in;
  OutputBuffer out;
  StreamDecoder decoder;
  Status fault;
  bool ended = false;
};

XzReader::XzReader(ByteSource& source) : state_(std::make_unique<State>(source)) {
  state_->ended = source.size() == 0;
}
XzReader::~XzReader() = default;
XzReader::XzReader(XzReader&&) noexcept = default;
XzReader& XzReader::operator=(XzReader&&) noexcept = default;

Result<std::span<const uint8_t>> XzReader::next() {
  State& state = *state_;
  if (!state.fault.ok()) return state.fault;
  if (state.ended) return std::span<const uint8_t>();
  size_t produced = 0;
  if (Status s = state.decoder.next(produced); !s.ok()) {
    state.fault = s;
    return s;
  }
  if (produced == 0) {
    state.ended = true;
    return std::span<const uint8_t>();
  }
  return std::span<const uint8_t>(state.out.at(state.out.size() - produced), produced);
}

}  // namespace patcher::xz
