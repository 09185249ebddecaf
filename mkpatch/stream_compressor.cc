#include "mkpatch/stream_compressor.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace mkpatch {
namespace {

using patcher::Result;
using patcher::Status;

constexpr size_t kOutputChunk = size_t{1} << 20;

int64_t plainSize(const std::vector<StreamBlock>& blocks) {
  int64_t bytes = 0;
  for (const StreamBlock& block : blocks) bytes += static_cast<int64_t>(block.data.size());
  return bytes;
}

std::string lzmaMessage(lzma_ret code) {
  switch (code) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    case LZMA_UNSUPPORTED_CHECK: return "unsupported check";
    case LZMA_DATA_ERROR: return "data error";
    case LZMA_BUF_ERROR: return "no progress";
    case LZMA_PROG_ERROR: return "programming error";
    default: return "liblzma error " + std::to_string(static_cast<int>(code));
  }
}

// One stream: the blocks fed to the encoder one at a time, an XOR block
// made in a buffer of its own, so the plain stream never exists whole.
Status compressOne(const std::vector<StreamBlock>& blocks, int64_t plain,
                   const CompressionSettings& settings, std::atomic<int64_t>& done,
                   std::vector<uint8_t>& stored) {
  lzma_options_lzma options;
  uint32_t preset = static_cast<uint32_t>(settings.level);
  if (settings.extreme) preset |= LZMA_PRESET_EXTREME;
  if (lzma_lzma_preset(&options, preset)) return Status::error(lzmaMessage(LZMA_OPTIONS_ERROR));
  options.dict_size = static_cast<uint32_t>(
      std::clamp<int64_t>(plain, LZMA_DICT_SIZE_MIN, options.dict_size));
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret code = lzma_stream_encoder(&stream, filters, LZMA_CHECK_CRC64);
  if (code != LZMA_OK) return Status::error(lzmaMessage(code));
  struct Ender {
    lzma_stream* stream;
    ~Ender() { lzma_end(stream); }
  } ender{&stream};

  std::vector<uint8_t> xorBlock;
  auto drain = [&](lzma_action action) -> lzma_ret {
    for (;;) {
      if (stream.avail_out == 0) {
        const size_t used = stored.size();
        stored.resize(used + kOutputChunk);
        stream.next_out = stored.data() + used;
        stream.avail_out = kOutputChunk;
      }
      const lzma_ret step = lzma_code(&stream, action);
      if (step == LZMA_STREAM_END) return step;
      if (step != LZMA_OK) return step;
      if (action == LZMA_RUN && stream.avail_in == 0) return LZMA_OK;
    }
  };
  stored.clear();
  stream.avail_out = 0;
  for (const StreamBlock& block : blocks) {
    if (block.xorWith.empty()) {
      stream.next_in = block.data.data();
    } else {
      xorBlock.resize(block.data.size());
      for (size_t b = 0; b < xorBlock.size(); ++b) xorBlock[b] = block.data[b] ^ block.xorWith[b];
      stream.next_in = xorBlock.data();
    }
    stream.avail_in = block.data.size();
    if (code = drain(LZMA_RUN); code != LZMA_OK) return Status::error(lzmaMessage(code));
    done += static_cast<int64_t>(block.data.size());
  }
  if (code = drain(LZMA_FINISH); code != LZMA_STREAM_END) return Status::error(lzmaMessage(code));
  stored.resize(stored.size() - stream.avail_out);
  stored.shrink_to_fit();
  return Status();
}

}  // namespace

Result<CompressedStreams> compressStreams(const StreamPlan& plan,
                                          const CompressionSettings& settings, unsigned threads,
                                          const ProgressCallback& progress) {
  CompressedStreams streams;
  std::vector<size_t> order;  // non-empty streams, largest first
  int64_t total = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    streams[i].plainBytes = plainSize(plan[i]);
    total += streams[i].plainBytes;
    if (streams[i].plainBytes > 0) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return streams[a].plainBytes > streams[b].plainBytes;
  });

  std::atomic<size_t> nextJob{0};
  std::atomic<int64_t> done{0};
  std::atomic<size_t> finished{0};
  std::array<Status, patcher::patch::kStreamCount> outcomes;
  auto worker = [&] {
    for (size_t job; (job = nextJob++) < order.size(); ++finished) {
      const size_t i = order[job];
      outcomes[i] = compressOne(plan[i], streams[i].plainBytes, settings, done, streams[i].stored);
    }
  };
  const size_t workers = std::clamp<size_t>(threads, 1, std::max<size_t>(order.size(), 1));
  std::vector<std::thread> pool;
  for (size_t t = 0; t < workers; ++t) pool.emplace_back(worker);
  // The calling thread only reports progress: the console is written from here alone.
  while (finished < order.size()) {
    progress(done, total);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (std::thread& thread : pool) thread.join();
  progress(total, total);

  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i].ok()) {
      return outcomes[i].withContext("cannot compress stream " + std::to_string(i));
    }
  }
  return streams;
}

}  // namespace mkpatch
