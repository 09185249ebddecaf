// Decode throughput of decompressXZ against liblzma on the same streams, for
// three kinds of data of 32 MiB each, and the decoder's peak heap use beyond
// its result (counted through operator new; liblzma allocates with malloc and
// is not counted).
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "patcher/xz/xz_stream.h"

namespace {

// Sum of the sizes asked for by blocks still allocated; the 16-byte prefixes are not counted.
std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

}  // namespace

// Each block carries its size in a 16-byte prefix, so that delete can subtract the same amount. A
// prefix of 16 rather than 8 keeps the returned pointer on a 16-byte boundary wherever malloc's
// own is.
void* operator new(size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  const size_t live = gLive += n;
  size_t peak = gPeak.load();
  // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
  // another has stored one at least as high.
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  gLive -= *reinterpret_cast<size_t*>(base);
  std::free(base);
}
// The size passed in is ignored; the prefix is what both forms subtract.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr size_t kSize = size_t{32} << 20;

// Words of a small vocabulary with punctuation and line breaks.
std::vector<uint8_t> textLike() {
  // The fixed seed gives the same data in every run, so results can be compared.
  std::mt19937 rng(1);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    for (int n = 2 + rng() % 9; n > 0; --n) w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
  }
  std::vector<uint8_t> out;
  out.reserve(kSize);
  // The product of two numbers from 0 to 63 is at most 3969, below the 4000 words. Word 0 comes up
  // whenever either factor is 0, in about 3% of draws.
  while (out.size() < kSize) {
    // Zipf-like: common words much more often.
    const std::string& w = words[(rng() % 64) * (rng() % 64) % words.size()];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  out.resize(kSize);
  return out;
}

// User data of CD sectors of a game: already-compressed blobs, tile graphics
// of few colours in runs, zero padding, tables of counters and repeats of
// earlier sectors.
std::vector<uint8_t> gameSectors() {
  std::mt19937 rng(2);
  std::vector<uint8_t> out;
  out.reserve(kSize);
  while (out.size() < kSize) {
    // Out of 20: 5 random, 6 colour runs, 3 zeros, 3 counter tables, 3 repeats.
    const unsigned kind = rng() % 20;
    const size_t at = out.size();
    if (kind < 5) {
      for (int i = 0; i < 2048; ++i) out.push_back(static_cast<uint8_t>(rng()));
    } else if (kind < 11) {
      uint8_t palette[4];
      for (auto& c : palette) c = static_cast<uint8_t>(rng());
      // A run is cut at the sector's end, so that at stays a multiple of 2048 for the branches
      // that count in sectors.
      while (out.size() < at + 2048) {
        const uint8_t c = palette[rng() % 4];
        for (unsigned n = 1 + rng() % 12; n > 0 && out.size() < at + 2048; --n) out.push_back(c);
      }
    } else if (kind < 14) {
      out.insert(out.end(), 2048, 0);
    } else if (kind < 17) {
      for (uint32_t i = 0; i < 256; ++i) {
        // Counters continue from the sector's place in the data: at 4096, sector 2, they run from
        // 512 to 767, high byte first.
        const uint32_t v = static_cast<uint32_t>(at / 2048) * 256 + i;
        const uint8_t rec[8] = {static_cast<uint8_t>(v >> 24),   static_cast<uint8_t>(v >> 16),
                                static_cast<uint8_t>(v >> 8),    static_cast<uint8_t>(v),
                                static_cast<uint8_t>(rng() % 4), 0,
                                static_cast<uint8_t>(rng()),     0};
        out.insert(out.end(), rec, rec + 8);
      }
    } else if (at >= 2048 * 64) {
      // Goes back 1 to 64 sectors, which the test above keeps from passing the start. The source
      // always ends at or before at, so it is complete before the copy begins.
      const size_t from = at - 2048 * (1 + rng() % 64);
      for (size_t i = 0; i < 2048; ++i) out.push_back(out[from + i]);
    } else {
      out.insert(out.end(), 2048, 0xFF);
    }
  }
  out.resize(kSize);
  return out;
}

// One short record over and over.
std::vector<uint8_t> repetitive() {
  const std::string line = "SECTOR 0000 PADDING 00000000000000000000000000000000\n";
  std::vector<uint8_t> out;
  out.reserve(kSize);
  while (out.size() < kSize) out.insert(out.end(), line.begin(), line.end());
  out.resize(kSize);
  return out;
}

struct Sample {
  std::vector<uint8_t> compressed;
  size_t decodedSize = 0;
};

const Sample& sample(int kind) {
  // Built on first use and kept, so both decoders get the same stream and repeated calls of a
  // benchmark do not encode again. An empty compressed buffer marks a sample not built yet.
  static Sample samples[3];
  Sample& s = samples[kind];
  if (s.compressed.empty()) {
    const std::vector<uint8_t> data = kind == 0   ? textLike()
                                      : kind == 1 ? gameSectors()
                                                  : repetitive();
    s.decodedSize = data.size();
    // Sized for liblzma's worst case, then trimmed to the bytes written.
    s.compressed.resize(lzma_stream_buffer_bound(data.size()));
    size_t pos = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(),
                                s.compressed.data(), &pos, s.compressed.size()) != LZMA_OK) {
      std::abort();
    }
    s.compressed.resize(pos);
  }
  return s;
}

// Indexed by the same number as sample(), so the order must match its choice of generator.
const char* const kKindNames[] = {"text", "game_sectors", "repetitive"};

void BM_Ours(benchmark::State& state) {
  // Fetched before the loop, which keeps generating and encoding out of the timing.
  const Sample& s = sample(static_cast<int>(state.range(0)));
  size_t overhead = 0;
  for (auto _ : state) {
    const size_t before = gLive.load();
    // The peak restarts from what is live now, so the sample and earlier iterations do not count
    // towards this decode.
    gPeak = before;
    auto result = patcher::xz::decompressXZ(s.compressed);
    if (!result.ok() || result->size() != s.decodedSize) state.SkipWithError("decode failed");
    overhead = std::max(overhead, gPeak.load() - before - result->size());
    benchmark::DoNotOptimize(result->data());
  }
  state.SetLabel(kKindNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.decodedSize));
  state.counters["compressed_MiB"] = static_cast<double>(s.compressed.size()) / (1 << 20);
  state.counters["heap_beyond_output_KiB"] = static_cast<double>(overhead) / 1024;
}

void BM_Liblzma(benchmark::State& state) {
  const Sample& s = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh result buffer, as a caller that keeps the result needs.
    std::vector<uint8_t> out(s.decodedSize);
    // The largest value switches the memory limit off. Both positions are advanced by the call and
    // must start at 0 in each iteration.
    uint64_t memlimit = UINT64_MAX;
    size_t inPos = 0;
    size_t outPos = 0;
    if (lzma_stream_buffer_decode(&memlimit, 0, nullptr, s.compressed.data(), &inPos,
                                  s.compressed.size(), out.data(), &outPos,
                                  out.size()) != LZMA_OK) {
      state.SkipWithError("liblzma failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(kKindNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.decodedSize));
}

BENCHMARK(BM_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Liblzma)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
