#include "mkpatch/patch_verifier.h"

#include <algorithm>
#include <span>
#include <vector>

#include "mkpatch/input_file.h"
#include "mkpatch/streamed_inputs.h"
#include "mkpatch/interruption.h"
#include "mkpatch/track_chunks.h"
#include "patcher/fileops/fileops.h"
#include "patcher/fileops/track_source.h"
#include "patcher/patch/patched_track.h"
#include "patcher/patch/sector_writers.h"
#include "patcher/platform/file.h"
#include "patcher/platform/sha256.h"

namespace mkpatch {
namespace {

using patcher::Result;
using patcher::Status;
using patcher::patch::PatchHeader;
using patcher::patch::PlannedSector;
namespace patch = patcher::patch;
namespace platform = patcher::platform;

Status failed(const Status& cause) { return cause.withContext("verification failed"); }

}  // namespace

Status verifyPatch(const std::string& patchPath, const PatchHeader& expected,
                   const std::string& originalTrack1Path, const std::string& modifiedTrack1Path,
                   platform::FileSystem& fs, patcher::progress::ProgressObserver* progress) {
  // 1. The patch as the applier opens it: preamble, metadata, six streams.
  Result<patch::OpenPatch> opened = patch::openPatch(patchPath, fs);
  if (!opened.ok()) return failed(opened.status());
  const PatchHeader& header = opened->header;
  if (!(header == expected)) {
    return failed(Status::error("the metadata read back differs from the metadata written"));
  }
  // 2. The streams, each decoded as the plan reads it, and the bases from the
  // original; the applier's plan of every sector it writes.
  Result<std::unique_ptr<StreamedInputs>> inputs =
      StreamedInputs::open(*opened, originalTrack1Path, fs);
  if (!inputs.ok()) return failed(inputs.status());
  Result<patch::SectorPlan> plan = patch::planSectorWrites(header, (*inputs)->sizes(), **inputs);
  if (!plan.ok()) return failed(plan.status());
  // The plan has checked that every sector ends within the target; a negative
  // LBA it leaves to the applier's write, which refuses it.
  const int64_t target = header.TargetTrack1Bytes;
  const auto first = std::min_element(
      plan->sectors().begin(), plan->sectors().end(),
      [](const PlannedSector& a, const PlannedSector& b) { return a.lba < b.lba; });
  if (first != plan->sectors().end() && first->lba < 0) {
    return failed(Status::error("sector " + std::to_string(first->lba) +
                                " lies outside the target track of " + std::to_string(target) +
                                " bytes"));
  }

  // 3. The applier's track, a chunk at a time, as the CHD output reads it:
  // the original resized to the target, every planned sector built over it;
  // against the modified track. Sizes as the opened files have them; the
  // modified track must still have the one it was read with, which the
  // metadata holds.
  Result<InputFile> originalInput = openInput("-track1", originalTrack1Path, fs);
  if (!originalInput.ok()) return failed(originalInput.status());
  const int64_t originalBytes = originalInput->bytes;
  originalInput->file = {};
  Result<std::unique_ptr<patcher::fileops::TrackSource>> original =
      patcher::fileops::TrackSource::open(
          patcher::fileops::TrackLocation::wholeFile(originalTrack1Path), fs);
  if (!original.ok()) return failed(original.status());
  Result<patch::PatchedTrack> patched =
      patch::PatchedTrack::make(**original, originalBytes, target, *plan, modifiedTrack1Path);
  if (!patched.ok()) return failed(patched.status());
  Result<InputFile> modifiedInput = openInput("-modified", modifiedTrack1Path, fs);
  if (!modifiedInput.ok()) return failed(modifiedInput.status());
  if (modifiedInput->bytes != target) {
    return failed(Status::error("the modified Track 1 has " + std::to_string(modifiedInput->bytes) +
                                " bytes, the patch's target " + std::to_string(target)));
  }
  // Every stream decoded to its end, as the applier does before it writes;
  // an interruption meanwhile ends the run as one. A block is used before
  // the check at its block's end is reached, so a sector that differs may
  // come from a stream that the applier refuses to decode: that refusal is
  // then the verdict.
  const auto decodeToEnd = [&inputs]() -> Status {
    Status s = (*inputs)->finish();
    if (s.ok()) return s;
    if (Status interrupted = checkInterruption(); !interrupted.ok()) return interrupted;
    return failed(s);
  };
  const auto failedAfterDecoding = [&decodeToEnd](const Status& cause) {
    if (Status s = decodeToEnd(); !s.ok()) return s;
    return failed(cause);
  };
  platform::File* modified = &modifiedInput->file;
  const size_t chunkBytes = static_cast<size_t>(kChunkBytes);
  std::vector<uint8_t> result(chunkBytes), wanted(chunkBytes);
  platform::Sha256 digest;
  for (int64_t offset = 0; offset < target; offset += kChunkBytes) {
    if (Status s = checkInterruption(); !s.ok()) return s;
    const size_t size = static_cast<size_t>(std::min<int64_t>(target - offset, kChunkBytes));
    if (Status s = patched->read(offset, std::span(result).first(size)); !s.ok()) {
      return failedAfterDecoding(s);
    }
    if (Status s = modified->readAt(std::span(wanted).first(size), offset); !s.ok()) {
      return failed(s);
    }
    const auto differ = std::mismatch(result.begin(), result.begin() + static_cast<ptrdiff_t>(size),
                                      wanted.begin());
    if (differ.first != result.begin() + static_cast<ptrdiff_t>(size)) {
      const int64_t lba = (offset + (differ.first - result.begin())) / kRawSectorBytes;
      return failedAfterDecoding(
          Status::error("sector " + std::to_string(lba) +
                        " of the patched track differs from the modified Track 1"));
    }
    digest.update(std::span(result).first(size));
    if (progress != nullptr) progress->advance(static_cast<int64_t>(size));
  }
  // The applier decodes every stream whole, past what the lists use.
  if (Status s = decodeToEnd(); !s.ok()) return s;
  const Result<std::array<uint8_t, 32>> finished = digest.finish();
  if (!finished.ok()) return failed(finished.status());
  const std::string sha256 = patcher::fileops::hexText(finished.value());
  if (sha256 != header.TargetTrack1SHA256) {
    return failed(Status::error("the patched track's SHA-256 " + sha256 +
                                " differs from the patch's " + header.TargetTrack1SHA256));
  }
  return Status();
}

}  // namespace mkpatch
