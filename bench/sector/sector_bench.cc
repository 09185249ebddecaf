// Sectors per second of the program's Mode 1 builder against the fixture's
// plain one (bit-by-bit EDC, parity solved with field arithmetic), on the
// same random user data in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "patcher/sector/sector_codec.h"
#include "tools/fixture/reference_sector.h"

namespace patcher::sector {
namespace {

using Builder = void (*)(int64_t, std::span<const uint8_t>, std::span<uint8_t, kRawSectorSize>);

// 64 sectors of user data: more than one, so branch predictors cannot learn one
// sector, few enough to stay in cache like the pipeline's current sector does.
constexpr size_t kInputSectors = 64;
constexpr int64_t kFirstLBA = 200000;

const std::vector<uint8_t>& userDataInput() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(kInputSectors * kUserDataSize);
    std::mt19937 random(12345);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  }();
  return data;
}

std::span<const uint8_t> inputSector(size_t i) {
  return std::span(userDataInput()).subspan((i % kInputSectors) * kUserDataSize, kUserDataSize);
}

void buildSectors(benchmark::State& state, Builder build) {
  std::array<uint8_t, kRawSectorSize> sector{};
  size_t i = 0;
  for (auto _ : state) {
    build(kFirstLBA + static_cast<int64_t>(i), inputSector(i), sector);
    benchmark::DoNotOptimize(sector.data());
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kUserDataSize));
}

void referenceBuilder(int64_t lba, std::span<const uint8_t> userData,
                      std::span<uint8_t, kRawSectorSize> sector) {
  const std::string built = fixture::referenceMode1Sector(
      lba, {reinterpret_cast<const char*>(userData.data()), userData.size()});
  std::memcpy(sector.data(), built.data(), kRawSectorSize);
}

void BM_ReferenceBuilder(benchmark::State& state) { buildSectors(state, referenceBuilder); }
void BM_ProductionBuilder(benchmark::State& state) { buildSectors(state, buildMode1Sector); }
BENCHMARK(BM_ReferenceBuilder);
BENCHMARK(BM_ProductionBuilder);

// The two parity blocks alone, to see where a builder's time goes.
using ParityBlock = void (*)(std::span<uint8_t, kRawSectorSize>, size_t, size_t, size_t, size_t,
                             size_t);
struct ParityShape {
  size_t vectorCount, vectorLength, startStride, positionStep, parityOffset;
};
constexpr ParityShape kPShape{86, 24, 2, 86, 2076};
constexpr ParityShape kQShape{52, 43, 86, 88, 2248};

void computeParity(benchmark::State& state, ParityBlock block, ParityShape shape) {
  std::array<uint8_t, kRawSectorSize> sector{};
  buildMode1Sector(kFirstLBA, inputSector(0), sector);
  for (auto _ : state) {
    block(sector, shape.vectorCount, shape.vectorLength, shape.startStride, shape.positionStep,
          shape.parityOffset);
    benchmark::DoNotOptimize(sector.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(computeParity, ProductionP, eccBlock, kPShape);
BENCHMARK_CAPTURE(computeParity, ProductionQ, eccBlock, kQShape);

// A benchmark of a wrong builder would be worthless: compare first.
void requireSameOutput() {
  std::array<uint8_t, kRawSectorSize> expected{};
  std::array<uint8_t, kRawSectorSize> actual{};
  for (size_t i = 0; i < kInputSectors; ++i) {
    const int64_t lba = kFirstLBA + static_cast<int64_t>(i);
    referenceBuilder(lba, inputSector(i), expected);
    buildMode1Sector(lba, inputSector(i), actual);
    if (expected != actual) {
      std::fprintf(stderr, "builders differ on LBA %lld\n", static_cast<long long>(lba));
      std::exit(1);
    }
  }
}

}  // namespace
}  // namespace patcher::sector

int main(int argc, char** argv) {
  patcher::sector::requireSameOutput();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
