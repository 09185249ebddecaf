#include "mkpatch/stream_compressor.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "mkpatch/interruption.h"
#include "patcher/parallel/worker_pool.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/text/shown_name.h"

namespace mkpatch {
namespace {

using patcher::Result;
using patcher::Status;
using patcher::patch::PatchHeader;
using patcher::patch::SectorRun;
namespace patch = patcher::patch;
namespace platform = patcher::platform;
namespace sector = patcher::sector;

constexpr size_t kOutputChunk = size_t{1} << 20;
// Sectors read from the modified track at a time.
constexpr int64_t kReadSectors = 64;
// The encoders running at once never ask for more than this together (a
// lone encoder whose stream needs more gets a smaller dictionary). Two
// preset-9 encoders for streams of 12 and 10 MB, as a large translation
// patch has, still run side by side.
constexpr uint64_t kEncoderMemoryBudget = uint64_t{272} << 20;

// The text for LZMA_MEM_ERROR also serves as a key: compressOne compares a failed run's message
// with it, so run() must return it without added context.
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

// liblzma's failure as an error; running out of memory is told by its kind.
Status lzmaError(lzma_ret code) {
  return Status::error(lzmaMessage(code), code == LZMA_MEM_ERROR ? patcher::ErrorKind::kOutOfMemory
                                                                 : patcher::ErrorKind::kOther);
}

Status outOfMemory(size_t stream) {
  return Status::error("out of memory while compressing stream " + std::to_string(stream));
}

// Ten user data sectors count 20480 bytes, ten raw ones 23520. StreamEncoder advances `done` in
// the same unit, so the two add up to the same total.
int64_t plainSize(const std::vector<StreamSegment>& segments) {
  int64_t bytes = 0;
  for (const StreamSegment& segment : segments) {
    bytes += segment.count *
             static_cast<int64_t>(segment.raw ? sector::kRawSectorSize : sector::kUserDataSize);
  }
  return bytes;
}

// One encoder's filter options, with the dictionary it gets for `plain` bytes.
struct EncoderOptions {
  lzma_options_lzma lzma;
  uint64_t memory = 0;  // what liblzma will allocate for it

  // Filled in afresh on each call because the filter points at this object's own `lzma`: after a
  // copy or move, an array built earlier would still point into the old object. The result is
  // usable only while this object stays in place.
  const lzma_filter* filters() {
    filters_[0] = {LZMA_FILTER_LZMA2, &lzma};
    filters_[1] = {LZMA_VLI_UNKNOWN, nullptr};
    return filters_;
  }

 private:
  lzma_filter filters_[2];
};

Result<EncoderOptions> encoderOptions(const CompressionSettings& settings, int64_t plain) {
  EncoderOptions options;
  uint32_t preset = static_cast<uint32_t>(settings.level);
  if (settings.extreme) preset |= LZMA_PRESET_EXTREME;
  if (lzma_lzma_preset(&options.lzma, preset)) {
    return lzmaError(LZMA_OPTIONS_ERROR);
  }
  options.lzma.dict_size =
      static_cast<uint32_t>(std::clamp<int64_t>(plain, LZMA_DICT_SIZE_MIN, options.lzma.dict_size));
  // Within the budget: a MiB less at a time, never below the preset-0 size.
  constexpr uint32_t kStep = uint32_t{1} << 20;
  for (;;) {
    options.memory = lzma_raw_encoder_memusage(options.filters());
    if (options.memory <= kEncoderMemoryBudget || options.lzma.dict_size <= 2 * kStep) break;
    options.lzma.dict_size = (options.lzma.dict_size - 1) / kStep * kStep;
  }
  return options;
}

// Feeds one stream's plain bytes to the encoder a batch of sectors at a
// time and writes what comes out to `spool` as it comes.
class StreamEncoder {
 public:
  StreamEncoder(platform::File& modified, platform::File& spool, std::atomic<int64_t>& done,
                const std::atomic<bool>& stop)
      : modified_(modified), spool_(spool), done_(done), stop_(stop) {}
  // Also correct if run() never set up the encoder, since stream_ starts as LZMA_STREAM_INIT.
  ~StreamEncoder() { lzma_end(&stream_); }

  Status run(const std::vector<StreamSegment>& segments, EncoderOptions& options,
             int64_t& storedBytes) {
    lzma_ret code = lzma_stream_encoder(&stream_, options.filters(), LZMA_CHECK_CRC64);
    if (code != LZMA_OK) return lzmaError(code);
    output_.resize(kOutputChunk);
    stream_.next_out = output_.data();
    stream_.avail_out = output_.size();
    rawSectors_.resize(static_cast<size_t>(kReadSectors) * sector::kRawSectorSize);
    plain_.reserve(rawSectors_.size());
    for (const StreamSegment& segment : segments) {
      for (int64_t at = 0; at < segment.count; at += kReadSectors) {
        if (stop_) return Status();  // another stream failed; its error is the run's
        if (Status s = checkInterruption(); !s.ok()) return s;
        if (Status s = readPlain(segment, at, std::min(kReadSectors, segment.count - at));
            !s.ok()) {
          return s;
        }
        if (Status s = feed(LZMA_RUN); !s.ok()) return s;
        done_ += static_cast<int64_t>(plain_.size());
      }
    }
    plain_.clear();
    if (Status s = feed(LZMA_FINISH); !s.ok()) return s;
    storedBytes = static_cast<int64_t>(stream_.total_out);
    return Status();
  }

 private:
  // Sectors [at, at + count) of the segment, as the stream holds them, into plain_.
  Status readPlain(const StreamSegment& segment, int64_t at, int64_t count) {
    const std::span<uint8_t> raw =
        std::span(rawSectors_).first(static_cast<size_t>(count) * sector::kRawSectorSize);
    if (Status s = modified_.readAt(raw, sector::sectorOffset(segment.firstLba + at)); !s.ok()) {
      return s.withContext("read " + patcher::text::shownName(modified_.path()));
    }
    plain_.clear();
    if (segment.raw) {
      plain_.assign(raw.begin(), raw.end());
      return Status();
    }
    for (int64_t k = 0; k < count; ++k) {
      const auto userData = raw.subspan(
          static_cast<size_t>(k) * sector::kRawSectorSize + sector::mode1::kUserData.offset,
          sector::kUserDataSize);
      const size_t from = plain_.size();
      plain_.insert(plain_.end(), userData.begin(), userData.end());
      if (segment.base.empty()) continue;
      const auto base = segment.base.subspan(static_cast<size_t>(at + k) * sector::kUserDataSize,
                                             sector::kUserDataSize);
      for (size_t b = 0; b < base.size(); ++b) plain_[from + b] ^= base[b];
    }
    return Status();
  }

  // Runs the encoder over plain_ (LZMA_RUN) or to the stream's end (LZMA_FINISH).
  Status feed(lzma_action action) {
    stream_.next_in = plain_.data();
    stream_.avail_in = plain_.size();
    for (;;) {
      const lzma_ret code = lzma_code(&stream_, action);
      if (code != LZMA_OK && code != LZMA_STREAM_END) return lzmaError(code);
      if (stream_.avail_out == 0 || code == LZMA_STREAM_END) {
        const size_t produced = output_.size() - stream_.avail_out;
        if (Status s = spool_.write(std::span(output_).first(produced)); !s.ok()) return s;
        stream_.next_out = output_.data();
        stream_.avail_out = output_.size();
      }
      if (code == LZMA_STREAM_END) return Status();
      if (action == LZMA_RUN && stream_.avail_in == 0) return Status();
    }
  }

  platform::File& modified_;
  platform::File& spool_;
  std::atomic<int64_t>& done_;
  const std::atomic<bool>& stop_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::vector<uint8_t> output_;      // compressed bytes not yet written
  std::vector<uint8_t> rawSectors_;  // one batch as read
  std::vector<uint8_t> plain_;       // the batch as the stream holds it
};

// Encoders start in order, each once the ones running leave room for its memory.
class MemoryBudget {
 public:
  void acquire(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    // An encoder larger than the whole budget is let in when nothing else runs; otherwise it would
    // wait forever. With 160 MiB in use, one asking for 120 waits, since 280 exceeds 272.
    released_.wait(lock, [&] { return inUse_ == 0 || inUse_ + bytes <= kEncoderMemoryBudget; });
    inUse_ += bytes;
  }
  void release(uint64_t bytes) {
    {
      std::lock_guard lock(mutex_);
      inUse_ -= bytes;
    }
    released_.notify_all();
  }

 private:
  // Guards inUse_.
  std::mutex mutex_;
  // Signalled after release has lowered inUse_.
  std::condition_variable released_;
  // The memory of the encoders running: raised by acquire, lowered by release. mutex_.
  uint64_t inUse_ = 0;
};

// LBAs 5, 6, 7, 9 become the segments {5, 3} and {9, 1}. List order is kept, because it is the
// order of the sectors in the stream.
void addSegment(std::vector<StreamSegment>& segments, int64_t lba) {
  if (!segments.empty() && segments.back().firstLba + segments.back().count == lba) {
    ++segments.back().count;
  } else {
    segments.push_back({lba, 1, {}, false});
  }
}

}  // namespace

StreamLayout streamLayout(const PatchHeader& header, std::span<const LoadedBase> bases) {
  StreamLayout layout;
  for (int64_t lba : header.ChangedLBAs) addSegment(layout[patch::ChangedSectorStream], lba);
  for (const patch::PatchList& list : patch::kPatchLists) {
    if (list.base == patch::kNoBase) continue;
    const std::string_view name = patch::kPatchBases[list.base].name;
    const auto base = std::find_if(bases.begin(), bases.end(),
                                   [&](const LoadedBase& b) { return b.name == name; });
    for (const SectorRun& run : header.*list.runs) {
      // Each run is paired with the base from its first block again, however many runs the list
      // has. The base of a list with runs must be in `bases` and hold at least run.Count blocks.
      layout[list.stream].push_back(
          {run.First, run.Count,
           std::span(base->userData).first(static_cast<size_t>(run.Count) * sector::kUserDataSize),
           false});
    }
  }
  for (const SectorRun& run : header.OtherRuns) {
    layout[patch::AppendedRunStream].push_back({run.First, run.Count, {}, false});
  }
  for (int64_t lba : header.RawOverrideLBAs) {
    addSegment(layout[patch::RawSectorStream], lba);
    // addSegment opens segments as user data, so the flag is set after each call; on an extended
    // segment this changes nothing.
    layout[patch::RawSectorStream].back().raw = true;
  }
  return layout;
}

int64_t totalPlainBytes(const StreamLayout& layout) {
  int64_t total = 0;
  for (const std::vector<StreamSegment>& segments : layout) total += plainSize(segments);
  return total;
}

Result<StreamSizes> compressStreams(const StreamLayout& layout, platform::File& modified,
                                    const CompressionSettings& settings, unsigned threads,
                                    std::array<platform::File, patch::kStreamCount>& spools,
                                    const ProgressCallback& progress) {
  StreamSizes sizes;
  std::vector<size_t> order;  // non-empty streams, largest first
  int64_t total = 0;
  for (size_t i = 0; i < layout.size(); ++i) {
    sizes[i].plainBytes = plainSize(layout[i]);
    total += sizes[i].plainBytes;
    if (sizes[i].plainBytes > 0) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a].plainBytes > sizes[b].plainBytes; });

  // What the jobs share: the plain bytes done (for the progress), how
  // many jobs are done, whether one failed, the encoders' memory.
  std::atomic<int64_t> done{0};
  std::atomic<size_t> finished{0};
  std::atomic<bool> stop{false};
  MemoryBudget budget;
  // Jobs acquire their memory in their order, largest stream first: job
  // `turn` is the next to, under turnMutex, and turnTaken is signalled as
  // it moves on.
  std::mutex turnMutex;
  std::condition_variable turnTaken;
  size_t turn = 0;
  // By stream: its job's outcome, written by that job alone.
  std::array<Status, patch::kStreamCount> outcomes;
  auto compressOne = [&](size_t i) -> Status {
    try {
      Result<EncoderOptions> options = encoderOptions(settings, sizes[i].plainBytes);
      if (!options.ok()) return options.status();
      StreamEncoder encoder(modified, spools[i], done, stop);
      Status s = encoder.run(layout[i], *options, sizes[i].storedBytes);
      if (s.ok()) return s;
      if (s.kind() == patcher::ErrorKind::kOutOfMemory) return outOfMemory(i);
      if (Status interrupted = checkInterruption(); !interrupted.ok()) return interrupted;
      return s.withContext("cannot compress stream " + std::to_string(i));
    } catch (const std::bad_alloc&) {
      return outOfMemory(i);
    }
  };
  // The pool hands the jobs out in order, so every job before this one is
  // on a thread already and the turn comes.
  auto job = [&](size_t item, unsigned) -> Status {
    const size_t i = order[item];
    uint64_t memory = 0;
    {
      std::unique_lock lock(turnMutex);
      turnTaken.wait(lock, [&] { return turn == item; });
      if (Result<EncoderOptions> options = encoderOptions(settings, sizes[i].plainBytes);
          options.ok()) {
        memory = options->memory;
      }
      budget.acquire(memory);
      ++turn;
    }
    turnTaken.notify_all();
    outcomes[i] = compressOne(i);
    if (!outcomes[i].ok()) stop = true;
    budget.release(memory);
    ++finished;
    return Status();  // the outcomes are read in stream order below
  };
  patcher::parallel::WorkerPool pool(
      static_cast<unsigned>(std::min<size_t>(threads, order.size())));
  pool.start(order.size(), job);
  // The calling thread only reports progress: the console is written from
  // here alone. Without a thread to be had, it compresses the streams
  // itself in finish, one after another.
  while (pool.threads() > 0 && finished < order.size() && !stop) {
    progress(done, total);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)pool.finish();
  progress(total, total);

  for (const Status& outcome : outcomes) {
    if (!outcome.ok()) return outcome;
  }
  return sizes;
}

}  // namespace mkpatch
