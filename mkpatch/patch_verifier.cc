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
#include "patcher/patch/sector_writers.h"
#include "patcher/platform/file.h"
#include "patcher/platform/sha256.h"
#include "patcher/sector/sector_codec.h"

namespace mkpatch {
namespace {

using patcher::Result;
using patcher::Status;
using patcher::patch::PatchHeader;
using patcher::patch::PlannedSector;
namespace patch = patcher::patch;
namespace platform = patcher::platform;
namespace sector = patcher::sector;

Status failed(const Status& cause) { return cause.withContext("verification failed"); }

// The plan's sectors ordered by LBA; sectors of one LBA stay in the plan's
// order, so building them in this order leaves the one the applier writes last.
std::vector<const PlannedSector*> byLBA(const patch::SectorPlan& plan) {
  std::vector<const PlannedSector*> ordered;
  ordered.reserve(plan.sectors().size());
  for (const PlannedSector& planned : plan.sectors()) ordered.push_back(&planned);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const PlannedSector* a, const PlannedSector* b) { return a->lba < b->lba; });
  return ordered;
}

}  // namespace

Status verifyPatch(const std::string& patchPath, const PatchHeader& expected,
                   const std::string& originalTrack1Path, const std::string& modifiedTrack1Path,
                   Progress& progress, platform::FileSystem& fs) {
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
  const std::vector<const PlannedSector*> sectors = byLBA(*plan);
  // The plan has checked that every sector ends within the target; a negative
  // LBA it leaves to the applier's write, which refuses it.
  const int64_t target = header.TargetTrack1Bytes;
  if (!sectors.empty() && sectors.front()->lba < 0) {
    return failed(Status::error("sector " + std::to_string(sectors.front()->lba) +
                                " lies outside the target track of " + std::to_string(target) +
                                " bytes"));
  }

  // 3. The applier's track, a chunk at a time: the original resized to the
  // target, every planned sector built in place; against the modified track.
  // Sizes as the opened files have them; the modified track must still have
  // the one it was read with, which the metadata holds.
  Result<InputFile> originalInput = openInput("-track1", originalTrack1Path, fs);
  if (!originalInput.ok()) return failed(originalInput.status());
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
  platform::File* original = &originalInput->file;
  platform::File* modified = &modifiedInput->file;
  const int64_t originalBytes = originalInput->bytes;
  const size_t chunkBytes = static_cast<size_t>(kChunkBytes);
  std::vector<uint8_t> result(chunkBytes), wanted(chunkBytes);
  platform::Sha256 digest;
  auto next = sectors.begin();
  for (int64_t offset = 0; offset < target; offset += kChunkBytes) {
    if (Status s = checkInterruption(); !s.ok()) return s;
    progress.update(offset, target);
    const size_t size = static_cast<size_t>(std::min<int64_t>(target - offset, kChunkBytes));
    const size_t fromOriginal =
        static_cast<size_t>(std::clamp<int64_t>(originalBytes - offset, 0, size));
    Status s = original->readAt(std::span(result).first(fromOriginal), offset);
    if (!s.ok()) return failed(s);
    std::fill(result.begin() + static_cast<ptrdiff_t>(fromOriginal), result.end(), 0);
    const int64_t chunkEnd = offset + static_cast<int64_t>(size);
    for (; next != sectors.end() && (*next)->lba * kRawSectorBytes < chunkEnd; ++next) {
      const size_t at = static_cast<size_t>((*next)->lba * kRawSectorBytes - offset);
      s = patch::buildPlannedSector(*plan, **next,
                                    std::span(result).subspan(at).first<sector::kRawSectorSize>());
      if (!s.ok()) return failedAfterDecoding(s);
    }
    if (s = modified->readAt(std::span(wanted).first(size), offset); !s.ok()) return failed(s);
    const auto differ = std::mismatch(result.begin(), result.begin() + static_cast<ptrdiff_t>(size),
                                      wanted.begin());
    if (differ.first != result.begin() + static_cast<ptrdiff_t>(size)) {
      const int64_t lba = (offset + (differ.first - result.begin())) / kRawSectorBytes;
      return failedAfterDecoding(
          Status::error("sector " + std::to_string(lba) +
                        " of the patched track differs from the modified Track 1"));
    }
    digest.update(std::span(result).first(size));
  }
  // The applier decodes every stream whole, past what the lists use.
  if (Status s = decodeToEnd(); !s.ok()) return s;
  progress.finish();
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
