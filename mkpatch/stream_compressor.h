// The six streams compressed into .xz with liblzma (LZMA2 filter, CRC-64
// check), side by side on threads, each read from the modified track as its
// list says and written out as it is compressed: nothing of a stream is held
// whole, plain or compressed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "mkpatch/delta_planner.h"
#include "patcher/patch/patch_format.h"
#include "patcher/platform/file.h"
#include "patcher/status/status.h"

namespace mkpatch {

struct CompressionSettings {
  int level = 9;         // xz preset, 0 to 9
  bool extreme = false;  // the preset's extreme variant
};

// Consecutive sectors of the modified track that follow each other in a
// stream: their user data (XORed block for block with `base`, when it is
// not empty, from its first block on), or their whole raw sectors.
struct StreamSegment {
  int64_t firstLba = 0;
  int64_t count = 0;
  std::span<const uint8_t> base;  // count x 2048 bytes, or empty
  bool raw = false;
};
using StreamLayout = std::array<std::vector<StreamSegment>, patcher::patch::kStreamCount>;

// What each stream holds, from the six lists of `header` and the bases they
// name. The segments point into `bases`, which must outlive them.
StreamLayout streamLayout(const patcher::patch::PatchHeader& header,
                          std::span<const LoadedBase> bases);

struct StreamSize {
  int64_t plainBytes = 0;
  int64_t storedBytes = 0;  // 0 for an empty stream, which is stored as nothing
};
using StreamSizes = std::array<StreamSize, patcher::patch::kStreamCount>;

// The plain bytes of every stream of `layout`: compressStreams' total.
int64_t totalPlainBytes(const StreamLayout& layout);

// Called now and then from the calling thread with the plain bytes done so
// far and the total.
using ProgressCallback = std::function<void(int64_t done, int64_t total)>;

// Compresses every non-empty stream of `layout` as one .xz stream into its
// own file of `spools` (empty files, written from their start), the largest
// first, at most `threads` at a time and only as many as fit into a fixed
// budget for the encoders' memory. The dictionary is the preset's, cut down
// to the stream's own size where that is smaller (the output decodes the
// same and the encoder needs far less memory), and to what fits the budget.
// `modified` is read only by position, from several threads. Errors: the
// files' own, "interrupted", "out of memory while compressing stream N",
// "cannot compress stream N: CAUSE".
patcher::Result<StreamSizes> compressStreams(
    const StreamLayout& layout, patcher::platform::File& modified,
    const CompressionSettings& settings, unsigned threads,
    std::array<patcher::platform::File, patcher::patch::kStreamCount>& spools,
    const ProgressCallback& progress);

}  // namespace mkpatch
