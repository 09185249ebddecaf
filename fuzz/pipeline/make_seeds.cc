// Writes the pipeline fuzzer's seed corpus: make_pipeline_seeds DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/pipeline/tiny_disc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_pipeline_seeds DIR\n", stderr);
    return 2;
  }
  // DIR must already exist, since opening a stream creates no directories. A seed file of the same
  // name is overwritten.
  for (const auto& [name, bytes] : tiny_disc::seedPatches()) {
    const std::string path = std::string(argv[1]) + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first brings out errors of buffered writes, so a size is printed only for a seed
    // that was written.
    if (!out.flush()) {
      std::fprintf(stderr, "make_pipeline_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return 0;
}
