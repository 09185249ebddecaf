// The six streams compressed into .xz with liblzma (LZMA2 filter, CRC-64
// check), side by side on threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "mkpatch/delta_planner.h"
#include "patcher/status/status.h"

namespace mkpatch {

struct CompressionSettings {
  int level = 9;         // xz preset, 0 to 9
  bool extreme = false;  // the preset's extreme variant
};

struct CompressedStream {
  int64_t plainBytes = 0;
  std::vector<uint8_t> stored;  // one .xz stream; empty for an empty stream
};
using CompressedStreams = std::array<CompressedStream, patcher::patch::kStreamCount>;

// Called now and then from the calling thread with the plain bytes done so
// far and the total.
using ProgressCallback = std::function<void(int64_t done, int64_t total)>;

// Compresses every non-empty stream of `plan` as one .xz stream, at most
// `threads` at a time (the largest first). The dictionary is the preset's,
// cut down to the stream's own size where that is smaller: the output
// decodes the same and the encoder needs far less memory. An empty stream
// is stored as nothing. Errors: "cannot compress stream N: CAUSE".
patcher::Result<CompressedStreams> compressStreams(const StreamPlan& plan,
                                                   const CompressionSettings& settings,
                                                   unsigned threads,
                                                   const ProgressCallback& progress);

}  // namespace mkpatch
