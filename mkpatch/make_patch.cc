#include "mkpatch/make_patch.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <thread>

#include "mkpatch/delta_planner.h"
#include "mkpatch/patch_file_writer.h"
#include "mkpatch/patch_verifier.h"
#include "mkpatch/progress.h"
#include "mkpatch/sector_classifier.h"
#include "mkpatch/stream_compressor.h"
#include "patcher/fileops/fileops.h"
#include "patcher/patch/user_sectors.h"
#include "patcher/platform/console.h"
#include "patcher/platform/file.h"
#include "patcher/text/utf8.h"

namespace mkpatch {
namespace {

using patcher::Result;
using patcher::Status;
using patcher::patch::PatchHeader;
namespace patch = patcher::patch;
namespace platform = patcher::platform;

constexpr const char* kTemporarySuffix = ".mkpatch-partial";
constexpr unsigned kPatchMode = 0644;

void printLine(const std::string& line) { platform::writeStdout(line + "\n"); }

// The temporary patch file, removed on every path but the final rename.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (created_) (void)platform::removeFile(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  void markCreated() { created_ = true; }
  Status renameTo(const std::string& finalPath) {
    Status s = platform::renameNoReplace(path_, finalPath);
    if (s.ok()) created_ = false;
    return s;
  }

 private:
  std::string path_;
  bool created_ = false;
};

Result<std::string> readCueText(const std::string& path) {
  Result<platform::File> file = platform::File::openRead(path);
  if (!file.ok()) return file.status();
  std::string text;
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    Result<size_t> n = file->read(buffer);
    if (!n.ok()) return n.status();
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  if (!patcher::text::isWellFormedUtf8(text)) {
    return Status::error("cue sheet is not valid UTF-8 text, which a patch cannot carry unchanged: " +
                         path);
  }
  return text;
}

std::string baseText(const BaseOption& base) {
  return base.name + "=" + std::to_string(base.run.First) + ":" + std::to_string(base.run.Count);
}

// Each name at most once, every base inside the original; their user data.
Result<std::vector<LoadedBase>> loadBases(const std::vector<BaseOption>& requested,
                                          const std::string& track1Path, int64_t originalSectors) {
  std::set<std::string> seen;
  for (const BaseOption& base : requested) {
    if (!seen.insert(base.name).second) return Status::error("base " + base.name + " given twice");
    if (base.run.First < 0 || base.run.Count < 1 ||
        base.run.Count > originalSectors - base.run.First) {
      return Status::error("base " + baseText(base) + " lies outside the original Track 1 (" +
                           std::to_string(originalSectors) + " sectors)");
    }
  }
  Result<platform::File> track1 = platform::File::openRead(track1Path);
  if (!track1.ok()) return track1.status();
  std::vector<LoadedBase> bases;
  for (const BaseOption& base : requested) {
    Result<std::vector<uint8_t>> data =
        patch::readUserSectors(*track1, base.run.First, base.run.Count);
    if (!data.ok()) return data.status().withContext("base " + baseText(base));
    bases.push_back({base.name, base.run, std::move(data).value()});
  }
  return bases;
}

int64_t totalCount(const std::vector<patch::SectorRun>& runs) {
  int64_t total = 0;
  for (const patch::SectorRun& run : runs) total += run.Count;
  return total;
}

std::string summary(double seconds, const std::string& outPath, int64_t patchBytes,
                    const PatchHeader& header, const CompressedStreams& streams) {
  // In stream order; a delta stream is named after its base.
  static constexpr const char* kStreamNames[] = {"changed sectors", "prg delta", "chr delta",
                                                 "w delta",         "appended runs", "raw sectors"};
  static_assert(std::size(kStreamNames) == patch::kStreamCount);
  int64_t inDeltaRuns = 0;
  std::string perBase;  // "prg N, chr N, w N"
  for (size_t b = 0; b < patch::kBaseCount; ++b) {
    const int64_t count = totalCount(header.*patch::kPatchLists[patch::deltaListOf(b)].runs);
    inDeltaRuns += count;
    perBase += (b > 0 ? ", " : "") + std::string(patch::kPatchBases[b].name) + " " +
               std::to_string(count);
  }
  char line[512];
  std::string text;
  std::snprintf(line, sizeof line, "\nSUCCESS! Wrote verified patch in %.2fs\n", seconds);
  text += line;
  std::snprintf(line, sizeof line, "  Patch file : %s (%" PRId64 " bytes)\n", outPath.c_str(),
                patchBytes);
  text += line;
  std::snprintf(line, sizeof line,
                "  Sectors    : %zu changed, %" PRId64 " in delta runs (%s), %" PRId64
                " appended, %zu raw\n",
                header.ChangedLBAs.size(), inDeltaRuns, perBase.c_str(),
                totalCount(header.OtherRuns), header.RawOverrideLBAs.size());
  text += line;
  for (size_t i = 0; i < streams.size(); ++i) {
    std::snprintf(line, sizeof line,
                  "  Stream %zu %-15s : %" PRId64 " bytes plain, %zu bytes stored\n", i,
                  kStreamNames[i], streams[i].plainBytes, streams[i].stored.size());
    text += line;
  }
  std::snprintf(line, sizeof line, "  Track1.bin : %" PRId64 " bytes (SHA-256: %s)\n",
                header.TargetTrack1Bytes, header.TargetTrack1SHA256.c_str());
  text += line;
  return text;
}

}  // namespace

Status runMakePatch(const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  const bool showProgress = platform::stdoutIsTerminal();

  // 1. The output must be new; the cue sheet must be text a patch can carry.
  if (platform::lstatPath(options.out).ok()) {
    return Status::error("output file already exists (refusing overwrite): " + options.out);
  }
  Result<std::string> cueText = readCueText(options.cue);
  if (!cueText.ok()) return cueText.status();

  // 2. Both Track 1s read once: digests, and what each sector of the modified one needs.
  printLine("[1/5] Reading original and modified Track 1, sorting sectors...");
  Classification classification;
  {
    Progress progress(showProgress);
    Result<Classification> sorted = classifySectors(options.track1, options.modified, progress);
    if (!sorted.ok()) return sorted.status();
    classification = std::move(sorted).value();
  }
  Result<patcher::fileops::FileDigest> track2 = patcher::fileops::sha256File(options.track2);
  if (!track2.ok()) return track2.status();
  Result<std::vector<LoadedBase>> bases =
      loadBases(options.bases, options.track1, classification.originalSectors);
  if (!bases.ok()) return bases.status();

  // 3. The metadata and the lists; the streams as views of the sorted sectors.
  printLine("[2/5] Planning delta runs against the bases...");
  PatchHeader header;
  header.OrigTrack1Bytes = classification.original.bytes;
  header.OrigTrack1SHA256 = classification.original.sha256;
  header.OrigTrack2Bytes = track2->byteCount;
  header.OrigTrack2SHA256 = track2->hexDigest;
  header.TargetTrack1Bytes = classification.modified.bytes;
  header.TargetTrack1SHA256 = classification.modified.sha256;
  header.CueText = std::move(*cueText);
  for (const LoadedBase& base : *bases) header.Bases[base.name] = base.run;
  StreamPlan plan = planPatch(classification.sectors, classification.originalSectors, *bases, header);

  // 4. The six streams, side by side.
  printLine("[3/5] Compressing the six streams (xz preset " + std::to_string(options.level) +
            (options.extreme ? "e" : "") + ")...");
  CompressedStreams streams;
  {
    Progress progress(showProgress);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    Result<CompressedStreams> compressed =
        compressStreams(plan, {options.level, options.extreme}, threads,
                        [&](int64_t done, int64_t total) { progress.update(done, total); });
    if (!compressed.ok()) return compressed.status();
    streams = std::move(compressed).value();
  }
  // The plain data is in the compressed streams now; verification decodes its own.
  plan = {};
  classification.sectors = {};
  bases->clear();
  for (const CompressedStream& stream : streams) {
    header.StreamSizes.push_back(static_cast<int64_t>(stream.stored.size()));
  }

  // 5. The patch under its temporary name.
  printLine("[4/5] Writing the patch file...");
  TemporaryFile temporary(options.out + kTemporarySuffix);
  // Nothing exists on disk before this point; from here the temporary file
  // is removed on every failure.
  Result<platform::File> created = platform::File::createNew(temporary.path(), kPatchMode);
  if (!created.ok()) return created.status();
  temporary.markCreated();
  Status s = writePatchFile(*created, header, streams);
  if (!s.ok()) return s;

  // 6. The patch as the applier reads it, against the modified track; then its name.
  printLine("[5/5] Verifying the patch against the modified Track 1...");
  {
    Progress progress(showProgress);
    if (s = verifyPatch(temporary.path(), header, options.track1, options.modified, progress);
        !s.ok()) {
      return s;
    }
  }
  Result<platform::FileInfo> written = platform::statPath(temporary.path());
  if (!written.ok()) return written.status();
  if (s = temporary.renameTo(options.out); !s.ok()) return s;

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  platform::writeStdout(summary(seconds, options.out, written->size, header, streams));
  return Status();
}

}  // namespace mkpatch
