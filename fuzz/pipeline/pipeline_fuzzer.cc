// Whole patch runs, in process, on a tiny synthetic disc, with the fuzz
// input as the patch file and a fresh output directory each time. Every run
// must end in an error or in a success whose output really is what the
// patch promises: the rebuilt Track 1 of the stated size and digest, the
// cue sheet, and the originals untouched.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/pipeline/tiny_disc.h"
#include "patcher/patch/patch_format.h"
#include "patcher/patch/pipeline.h"
#include "tools/fixture/sha256.h"

// A huge base count is refused by its failed allocation, which
// AddressSanitizer must report as null, as the normal allocator does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

namespace fs = std::filesystem;

// Patches may size or write the output track anywhere up to 2^63 bytes; the
// file size limit turns anything large into a write error (with SIGXFSZ
// ignored), so that no run spends its time hashing gigabytes of holes.
constexpr rlim_t kFileSizeLimit = rlim_t{8} << 20;

struct Disc {
  fs::path dir;
  std::string track1, track2, patch, out;
  std::string track1Bytes, track2Bytes;
};

Disc* disc = nullptr;

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeWhole(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out.flush()) std::abort();
}

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "pipeline_fuzzer: %s\n", what);
  std::abort();
}

// What a reported success must have left behind.
void checkSuccess() {
  patcher::Result<patcher::patch::OpenPatch> patch = patcher::patch::openPatch(disc->patch);
  check(patch.ok(), "a patch that succeeded does not open again");
  const patcher::patch::PatchHeader& header = patch->header;
  const std::string rebuilt = readWhole(disc->out + "/Track1.bin");
  check(static_cast<int64_t>(rebuilt.size()) == header.TargetTrack1Bytes,
        "success with a Track1.bin of another size");
  check(fixture::sha256Hex(rebuilt) == header.TargetTrack1SHA256,
        "success with a Track1.bin of another digest");
  check(readWhole(disc->out + "/Track2.bin") == disc->track2Bytes,
        "success with a wrong Track2.bin");
  check(readWhole(disc->out + "/disc.cue") == header.CueText, "success with a wrong disc.cue");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{kFileSizeLimit, kFileSizeLimit};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
  // The runs' stage lines would bury libFuzzer's own report.
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull < 0 || ::dup2(devNull, STDOUT_FILENO) < 0) std::abort();
  ::close(devNull);

  disc = new Disc;
  std::string dirTemplate = (fs::temp_directory_path() / "patcher-pipeline-fuzzer-XXXXXX").string();
  if (::mkdtemp(dirTemplate.data()) == nullptr) std::abort();
  disc->dir = dirTemplate;
  fs::create_directories(disc->dir / "disc");
  disc->track1 = (disc->dir / "disc" / "Track 1.bin").string();
  disc->track2 = (disc->dir / "disc" / "Track 2.bin").string();
  disc->patch = (disc->dir / "input.imgpatch").string();
  disc->out = (disc->dir / "out").string();
  const fixture::DiscPlan plan = tiny_disc::originalPlan();
  disc->track1Bytes = fixture::originalTrack1(plan);
  disc->track2Bytes = fixture::track2(plan);
  writeWhole(disc->track1, disc->track1Bytes.data(), disc->track1Bytes.size());
  writeWhole(disc->track2, disc->track2Bytes.data(), disc->track2Bytes.size());
  std::atexit([] {
    std::error_code error;
    fs::remove_all(disc->dir, error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeWhole(disc->patch, data, size);
  std::error_code error;
  check(!fs::exists(disc->out, error), "the output directory is left from an earlier run");

  const patcher::Status status =
      patcher::patch::runPatch(disc->patch, disc->track1, disc->track2, disc->out);
  if (status.ok()) {
    checkSuccess();
  } else {
    check(!status.message().empty(), "an error without a message");
  }
  check(fs::file_size(disc->track1, error) == disc->track1Bytes.size() &&
            fs::file_size(disc->track2, error) == disc->track2Bytes.size(),
        "an original track changed size");

  fs::remove_all(disc->out, error);
  return 0;
}
