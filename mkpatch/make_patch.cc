#include "mkpatch/make_patch.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "mkpatch/delta_planner.h"
#include "mkpatch/input_file.h"
#include "mkpatch/interruption.h"
#include "mkpatch/patch_file_writer.h"
#include "mkpatch/patch_verifier.h"
#include "mkpatch/sector_classifier.h"
#include "mkpatch/stream_compressor.h"
#include "patcher/parallel/worker_pool.h"
#include "patcher/fileops/fileops.h"
#include "patcher/patch/disc_sizes.h"
#include "patcher/patch/user_sectors.h"
#include "patcher/platform/console.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/text/utf8.h"
#include "patcher/text/shown_name.h"

namespace mkpatch {
namespace {

using patcher::Result;
using patcher::Status;
using patcher::patch::PatchHeader;
using patcher::progress::ProgressLine;
namespace patch = patcher::patch;
namespace platform = patcher::platform;

constexpr const char* kTemporarySuffix = ".mkpatch-partial";
constexpr unsigned kPatchMode = 0644;

Status outputExists(const std::string& path) {
  return Status::error("output file already exists (refusing overwrite): " +
                       patcher::text::shownName(path));
}

// The temporary patch file, removed on every path but the final rename.
class TemporaryFile {
 public:
  TemporaryFile(platform::FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  ~TemporaryFile() {
    file_ = {};
    if (created_) (void)fs_.removeFile(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Created new: a name already taken can only be left from a run that
  // could not clean up after itself (or another run writing the same patch).
  Status create() {
    Result<platform::File> created = fs_.createNew(path_, kPatchMode);
    if (!created.ok()) {
      if (fs_.lstat(path_).ok()) {
        return Status::error(patcher::text::shownName(path_) +
                             " is left from an interrupted run: remove it and run again");
      }
      return created.status();
    }
    file_ = std::move(created).value();
    created_ = true;
    return Status();
  }
  platform::File& file() { return file_; }
  const std::string& path() const { return path_; }

  // Another run that took the name first is an existing output like any other.
  Status renameTo(const std::string& finalPath) {
    Status s = fs_.renameNoReplace(path_, finalPath);
    if (!s.ok()) return fs_.lstat(finalPath).ok() ? outputExists(finalPath) : s;
    created_ = false;
    return s;
  }

 private:
  platform::FileSystem& fs_;
  std::string path_;
  platform::File file_;
  bool created_ = false;
};

// Files for the compressed streams until they are copied into the patch:
// beside the temporary, and without a name from the moment they exist, so
// that nothing of them outlives the run however it ends.
Result<std::array<platform::File, patch::kStreamCount>> createSpools(platform::FileSystem& fs,
                                                                     const std::string& temporary) {
  std::array<platform::File, patch::kStreamCount> spools;
  for (size_t i = 0; i < spools.size(); ++i) {
    const std::string path = temporary + "." + std::to_string(i);
    Result<platform::File> spool = fs.createNew(path, kPatchMode);
    if (!spool.ok()) return spool.status();
    if (Status s = fs.removeFile(path); !s.ok()) return s;
    spools[i] = std::move(spool).value();
  }
  return spools;
}

Result<std::string> readCueText(platform::FileSystem& fs, const std::string& path) {
  Result<InputFile> cue = openInput("-cue", path, fs);
  if (!cue.ok()) return cue.status();
  std::string text(static_cast<size_t>(cue->bytes), '\0');
  Status s = cue->file.readFull(std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  if (!s.ok()) return s.withContext("read " + patcher::text::shownName(path));
  if (!patcher::text::isWellFormedUtf8(text)) {
    return Status::error(
        "cue sheet is not valid UTF-8 text, which a patch cannot carry unchanged: " +
        patcher::text::shownName(path));
  }
  return text;
}

// Track 2 is carried by its size and digest only; it must be a regular
// file like every input, and keep the size it was looked at with.
Result<patcher::fileops::FileDigest> digestTrack2(platform::FileSystem& fs,
                                                  const std::string& path) {
  Result<InputFile> track2 = openInput("-track2", path, fs);
  if (!track2.ok()) return track2.status();
  const int64_t bytes = track2->bytes;
  track2->file = {};
  Result<patcher::fileops::FileDigest> digest = patcher::fileops::sha256File(path, fs);
  if (!digest.ok()) return digest.status();
  if (digest->byteCount != bytes) return changedSize("-track2", path, bytes, digest->byteCount);
  return digest;
}

std::string baseText(const BaseOption& base) {
  return base.name + "=" + std::to_string(base.run.First) + ":" + std::to_string(base.run.Count);
}

// Each name at most once, every base inside the original.
Status checkBases(const std::vector<BaseOption>& requested, int64_t originalSectors) {
  std::set<std::string> seen;
  for (const BaseOption& base : requested) {
    if (!seen.insert(base.name).second) return Status::error("base " + base.name + " given twice");
    if (base.run.First < 0 || base.run.Count < 1 ||
        base.run.Count > originalSectors - base.run.First) {
      return Status::error("base " + baseText(base) + " lies outside the original Track 1 (" +
                           std::to_string(originalSectors) + " sectors)");
    }
  }
  return Status();
}

// The bases' user data, from the original Track 1.
Result<std::vector<LoadedBase>> loadBases(const std::vector<BaseOption>& requested,
                                          platform::File& track1) {
  std::vector<LoadedBase> bases;
  for (const BaseOption& base : requested) {
    Result<std::vector<uint8_t>> data =
        patch::readUserSectors(track1, base.run.First, base.run.Count);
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
                    const PatchHeader& header, const StreamSizes& streams) {
  // In stream order; a delta stream is named after its base.
  static constexpr const char* kStreamNames[] = {"changed sectors", "prg delta",     "chr delta",
                                                 "w delta",         "appended runs", "raw sectors"};
  static_assert(std::size(kStreamNames) == patch::kStreamCount);
  // Only numbers go through the fixed buffer; paths and digests are appended whole.
  auto format = [](const char* pattern, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, values...);
    return std::string(text);
  };
  int64_t inDeltaRuns = 0;
  std::string perBase;  // "prg N, chr N, w N"
  for (size_t b = 0; b < patch::kBaseCount; ++b) {
    const int64_t count = totalCount(header.*patch::kPatchLists[patch::deltaListOf(b)].runs);
    inDeltaRuns += count;
    perBase += (b > 0 ? ", " : "") + std::string(patch::kPatchBases[b].name) + " " +
               std::to_string(count);
  }
  std::string text = format("\nSUCCESS! Wrote verified patch in %.2fs\n", seconds);
  text += "  Patch file : " + patcher::text::shownName(outPath) + " (" +
          std::to_string(patchBytes) + " bytes)\n";
  text += format("  Sectors    : %zu changed, %" PRId64 " in delta runs (",
                 header.ChangedLBAs.size(), inDeltaRuns) +
          perBase +
          format("), %" PRId64 " appended, %zu raw\n", totalCount(header.OtherRuns),
                 header.RawOverrideLBAs.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    text += format("  Stream %zu %-15s : %" PRId64 " bytes plain, %" PRId64 " bytes stored\n", i,
                   kStreamNames[i], streams[i].plainBytes, streams[i].storedBytes);
  }
  text += "  Track1.bin : " + std::to_string(header.TargetTrack1Bytes) +
          " bytes (SHA-256: " + header.TargetTrack1SHA256 + ")\n";
  // patcher looks for the tracks of a dropped folder by these sizes.
  if (header.OrigTrack1Bytes != patcher::kTrack1Size ||
      header.OrigTrack2Bytes != patcher::kTrack2Size) {
    text += format("  Note       : the original tracks are not of the retail sizes (%" PRId64
                   " and %" PRId64 " bytes),\n",
                   patcher::kTrack1Size, patcher::kTrack2Size);
    text += "               so patcher applies this patch only with -track1 and -track2\n";
  }
  return text;
}

Status makePatch(const Options& options, platform::FileSystem& fs, const char*& activity,
                 ProgressLine& stages) {
  const auto start = std::chrono::steady_clock::now();

  // 1. Everything that can be refused without the long work: the output,
  //    every input's kind and size (the modified track holding a sector at
  //    least), the bases, the cue sheet, Track 2 and the temporary's place.
  activity = "checking the inputs";
  if (fs.lstat(options.out).ok()) return outputExists(options.out);
  Result<InputFile> original = openInput("-track1", options.track1, fs);
  if (!original.ok()) return original.status();
  Result<InputFile> modified = openInput("-modified", options.modified, fs);
  if (!modified.ok()) return modified.status();
  if (Status s = checkModifiedHoldsASector(*modified); !s.ok()) return s;
  Result<int64_t> originalSectors = originalSectorCount(*original);
  if (!originalSectors.ok()) return originalSectors.status();
  if (Status s = checkBases(options.bases, *originalSectors); !s.ok()) return s;
  Result<std::string> cueText = readCueText(fs, options.cue);
  if (!cueText.ok()) return cueText.status();
  Result<patcher::fileops::FileDigest> track2 = digestTrack2(fs, options.track2);
  if (!track2.ok()) return track2.status();
  TemporaryFile temporary(fs, options.out + kTemporarySuffix);
  // Nothing exists on disk before this point; from here the temporary file
  // is removed on every failure.
  if (Status s = temporary.create(); !s.ok()) return s;
  Result<std::array<platform::File, patch::kStreamCount>> spools =
      createSpools(fs, temporary.path());
  if (!spools.ok()) return spools.status();
  activity = "reading the bases";
  // An opening of its own: a positioned read moves a Windows file's position,
  // which the sequential reading of the tracks relies on.
  Result<InputFile> baseSource = reopenInput("-track1", options.track1, original->bytes, fs);
  if (!baseSource.ok()) return baseSource.status();
  Result<std::vector<LoadedBase>> bases = loadBases(options.bases, baseSource->file);
  if (!bases.ok()) return bases.status();
  baseSource->file = {};

  // 2. Both Track 1s read once: digests, and what each sector of the
  //    modified one needs, planned into the lists as it comes.
  stages.begin("[1/5] Reading original and modified Track 1, sorting sectors...",
               std::max(original->bytes, modified->bytes));
  activity = "sorting sectors";
  PatchHeader header;
  DeltaPlanner planner(*originalSectors, *bases, header);
  Result<Classification> sorted = classifySectors(*original, *modified, planner, &stages);
  if (!sorted.ok()) return sorted.status();
  const Classification classification = std::move(sorted).value();

  // 3. The metadata; the lists say what each stream holds.
  stages.begin("[2/5] Planning delta runs against the bases...");
  activity = "planning delta runs";
  planner.finish();
  header.OrigTrack1Bytes = classification.original.bytes;
  header.OrigTrack1SHA256 = classification.original.sha256;
  header.OrigTrack2Bytes = track2->byteCount;
  header.OrigTrack2SHA256 = track2->hexDigest;
  header.TargetTrack1Bytes = classification.modified.bytes;
  header.TargetTrack1SHA256 = classification.modified.sha256;
  header.CueText = std::move(*cueText);
  for (const LoadedBase& base : *bases) header.Bases[base.name] = base.run;
  const StreamLayout layout = streamLayout(header, *bases);

  // 4. The six streams, side by side, read again from the modified track,
  //    which must still be the one just read (the verification sees to its content).
  stages.begin("[3/5] Compressing the six streams (xz preset " + std::to_string(options.level) +
                   (options.extreme ? "e" : "") + ")...",
               totalPlainBytes(layout));
  activity = "compressing the streams";
  Result<InputFile> modifiedAgain =
      reopenInput("-modified", options.modified, classification.modified.bytes, fs);
  if (!modifiedAgain.ok()) return modifiedAgain.status();
  int64_t compressedSoFar = 0;  // plain bytes the stage line has been told
  Result<StreamSizes> compressed = compressStreams(
      layout, modifiedAgain->file, {options.level, options.extreme}, patcher::parallel::coreCount(),
      *spools,
      [&](int64_t done, int64_t) { stages.advance(done - std::exchange(compressedSoFar, done)); });
  if (!compressed.ok()) return compressed.status();
  const StreamSizes streams = *compressed;
  bases->clear();
  bases->shrink_to_fit();
  for (const StreamSize& stream : streams) header.StreamSizes.push_back(stream.storedBytes);

  // 5. The patch under its temporary name.
  stages.begin("[4/5] Writing the patch file...");
  activity = "writing the patch";
  if (Status s = writePatchFile(temporary.file(), header, *spools); !s.ok()) return s;
  *spools = {};

  // 6. The patch as the applier reads it, against the modified track; then its name.
  stages.begin("[5/5] Verifying the patch against the modified Track 1...",
               header.TargetTrack1Bytes);
  activity = "verifying the patch";
  if (Status s =
          verifyPatch(temporary.path(), header, options.track1, options.modified, fs, &stages);
      !s.ok()) {
    return s;
  }
  if (Status s = checkInterruption(); !s.ok()) return s;
  Result<platform::FileInfo> written = fs.stat(temporary.path());
  if (!written.ok()) return written.status();
  if (Status s = temporary.renameTo(options.out); !s.ok()) return s;

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stages.end();
  platform::writeStdout(summary(seconds, options.out, written->size, header, streams));
  return Status();
}

}  // namespace

Status runMakePatch(const Options& options, platform::FileSystem& fs, ProgressLine* stagesGiven) {
  std::optional<ProgressLine> ownStages;
  ProgressLine& stages = stagesGiven != nullptr ? *stagesGiven : ownStages.emplace();
  const char* activity = "starting";
  Status result;
  try {
    result = makePatch(options, fs, activity, stages);
  } catch (const std::bad_alloc&) {
    // Everything of the run, the temporary file included, is gone by now.
    result = Status::error(std::string("out of memory while ") + activity);
  }
  // However the run ended, its last stage line ends before the error follows.
  stages.end();
  return result;
}

}  // namespace mkpatch
