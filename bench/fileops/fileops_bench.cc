// Throughput of sha256File and copyFile on a file the size of the original
// Track 1, next to `openssl dgst -sha256` and `cp` on the same file, all with
// a warm page cache. The file is PATCHER_BENCH_FILE when set; otherwise one is
// made in PATCHER_BENCH_DIR (or the system's temp folder) and removed at exit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patcher/fileops/fileops.h"

namespace patcher::fileops {
namespace {

constexpr int64_t kTrack1Size = 481720176;

std::string gBenchFile;
std::string gCopyTarget;

// Pseudo-random content, so no layer below can shortcut runs of equal bytes.
void makeBenchFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block((4 << 20) / sizeof(uint64_t));
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int64_t left = kTrack1Size; left > 0;) {
    for (uint64_t& word : block) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      word = state;
    }
    const int64_t n =
        std::min<int64_t>(left, static_cast<int64_t>(block.size() * sizeof(uint64_t)));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
  if (!out.good()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

void runTool(benchmark::State& state, const std::string& command) {
  if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void removeCopy(benchmark::State& state) {
  state.PauseTiming();
  std::filesystem::remove(gCopyTarget);
  state.ResumeTiming();
}

void BM_Sha256File(benchmark::State& state) {
  for (auto _ : state) {
    Result<FileDigest> digest = sha256File(gBenchFile);
    if (!digest.ok()) state.SkipWithError(digest.status().message().c_str());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kTrack1Size);
}

void BM_OpensslDgst(benchmark::State& state) {
  for (auto _ : state)
    runTool(state, "openssl dgst -sha256 " + shellQuoted(gBenchFile) + " > /dev/null");
  state.SetBytesProcessed(state.iterations() * kTrack1Size);
}

void BM_CopyFile(benchmark::State& state) {
  for (auto _ : state) {
    removeCopy(state);
    Status copied = copyFile(gBenchFile, gCopyTarget);
    if (!copied.ok()) state.SkipWithError(copied.message().c_str());
  }
  state.SetBytesProcessed(state.iterations() * kTrack1Size);
}

void BM_Cp(benchmark::State& state) {
  for (auto _ : state) {
    removeCopy(state);
    runTool(state, "cp " + shellQuoted(gBenchFile) + " " + shellQuoted(gCopyTarget));
  }
  state.SetBytesProcessed(state.iterations() * kTrack1Size);
}

BENCHMARK(BM_Sha256File)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslDgst)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFile)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace patcher::fileops

int main(int argc, char** argv) {
  using namespace patcher::fileops;
  benchmark::Initialize(&argc, argv);
  const char* given = std::getenv("PATCHER_BENCH_FILE");
  const char* dirVar = std::getenv("PATCHER_BENCH_DIR");
  const std::filesystem::path dir = dirVar != nullptr ? std::filesystem::path(dirVar)
                                                      : std::filesystem::temp_directory_path();
  const bool made = given == nullptr;
  gBenchFile = made ? (dir / "fileops_bench_track1.bin").string() : given;
  gCopyTarget = (dir / "fileops_bench_copy.bin").string();
  if (made) makeBenchFile(gBenchFile);
  // Warm the page cache so every contender reads from memory.
  if (!sha256File(gBenchFile).ok()) {
    std::fprintf(stderr, "cannot read %s\n", gBenchFile.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(gCopyTarget);
  if (made) std::filesystem::remove(gBenchFile);
  return 0;
}
