#include "mkpatch/patch_verifier.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "patcher/fileops/fileops.h"
#include "patcher/patch/sector_writers.h"
#include "patcher/patch/user_sectors.h"
#include "patcher/platform/file.h"
#include "patcher/platform/sha256.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/xz/xz_stream.h"

namespace mkpatch {
namespace {

using patcher::Result;
using patcher::Status;
using patcher::patch::PatchHeader;
using patcher::patch::SectorRun;
namespace patch = patcher::patch;
namespace platform = patcher::platform;
namespace sector = patcher::sector;

using DecodedStreams = std::array<std::vector<uint8_t>, patch::kStreamCount>;

constexpr int64_t kRawSectorBytes = static_cast<int64_t>(sector::kRawSectorSize);
constexpr int64_t kChunkSectors = 448;

Status failed(const Status& cause) { return cause.withContext("verification failed"); }

// Where the final content of one rewritten sector comes from.
struct SectorSource {
  std::span<const uint8_t> data;     // user data, or the whole raw sector
  std::span<const uint8_t> xorWith;  // base block for a delta, else empty
  bool raw = false;
};
using FinalSectors = std::map<int64_t, SectorSource>;

std::span<const uint8_t> block(std::span<const uint8_t> bytes, size_t index, size_t size) {
  return bytes.subspan(index * size, size);
}

Result<DecodedStreams> decodeStreams(patch::OpenPatch& opened) {
  DecodedStreams streams;
  for (size_t i = 0; i < patch::kStreamCount; ++i) {
    const std::string which = "stream " + std::to_string(i);
    Result<std::vector<uint8_t>> stored =
        patch::readExactBytes(opened.file, opened.header.StreamSizes[i]);
    if (!stored.ok()) return stored.status().withContext("cannot read " + which);
    Result<std::vector<uint8_t>> decoded = patcher::xz::decompressXZ(*stored);
    if (!decoded.ok()) return decoded.status().withContext("cannot decompress " + which);
    streams[i] = std::move(decoded).value();
  }
  return streams;
}

Result<std::vector<uint8_t>> readBase(platform::File& track1, const PatchHeader& header,
                                      const std::string& name) {
  const auto found = header.Bases.find(name);
  const SectorRun run = found == header.Bases.end() ? SectorRun{} : found->second;
  return patch::readUserSectors(track1, run.First, run.Count);
}

// Every list in the applier's order, so a later writer replaces an earlier one.
FinalSectors finalSectors(const PatchHeader& header, const DecodedStreams& streams,
                          const std::array<std::vector<uint8_t>, 3>& bases) {
  FinalSectors sectors;
  const size_t user = sector::kUserDataSize;
  for (size_t i = 0; i < header.ChangedLBAs.size(); ++i) {
    sectors[header.ChangedLBAs[i]] = {block(streams[patch::ChangedSectorStream], i, user), {}};
  }
  const std::vector<SectorRun>* deltaLists[] = {&header.PrgFiles, &header.ChrFiles, &header.WFiles};
  for (size_t d = 0; d < 3; ++d) {
    const auto& stream = streams[patch::PrgDeltaStream + d];
    size_t cursor = 0;
    for (const SectorRun& run : *deltaLists[d]) {
      for (int64_t k = 0; k < run.Count; ++k, ++cursor) {
        sectors[run.First + k] = {block(stream, cursor, user),
                                  block(bases[d], static_cast<size_t>(k), user)};
      }
    }
  }
  size_t cursor = 0;
  for (const SectorRun& run : header.OtherRuns) {
    for (int64_t m = 0; m < run.Count; ++m, ++cursor) {
      sectors[run.First + m] = {block(streams[patch::AppendedRunStream], cursor, user), {}};
    }
  }
  for (size_t i = 0; i < header.RawOverrideLBAs.size(); ++i) {
    sectors[header.RawOverrideLBAs[i]] = {
        block(streams[patch::RawSectorStream], i, sector::kRawSectorSize), {}, true};
  }
  return sectors;
}

void deriveSector(int64_t lba, const SectorSource& source,
                  std::span<uint8_t, sector::kRawSectorSize> out) {
  if (source.raw) {
    std::copy(source.data.begin(), source.data.end(), out.begin());
    return;
  }
  std::array<uint8_t, sector::kUserDataSize> userData;
  std::copy(source.data.begin(), source.data.end(), userData.begin());
  for (size_t b = 0; b < source.xorWith.size(); ++b) userData[b] ^= source.xorWith[b];
  sector::buildMode1Sector(lba, userData, out);
}

}  // namespace

Status verifyPatch(const std::string& patchPath, const PatchHeader& expected,
                   const std::string& originalTrack1Path, const std::string& modifiedTrack1Path,
                   Progress& progress) {
  // 1. The patch as the applier opens it: preamble, metadata, six streams.
  Result<patch::OpenPatch> opened = patch::openPatch(patchPath);
  if (!opened.ok()) return failed(opened.status());
  const PatchHeader& header = opened->header;
  if (!(header == expected)) {
    return failed(Status::error("the metadata read back differs from the metadata written"));
  }
  Result<DecodedStreams> streams = decodeStreams(*opened);
  if (!streams.ok()) return failed(streams.status());

  // 2. The bases from the original, and the applier's own checks of the lists.
  Result<platform::File> original = platform::File::openRead(originalTrack1Path);
  if (!original.ok()) return failed(original.status());
  std::array<std::vector<uint8_t>, 3> bases;
  const char* baseNames[] = {"prg", "chr", "w"};
  for (size_t d = 0; d < 3; ++d) {
    Result<std::vector<uint8_t>> base = readBase(*original, header, baseNames[d]);
    if (!base.ok()) return failed(base.status());
    bases[d] = std::move(base).value();
  }
  const DecodedStreams& decoded = *streams;
  patch::WriterInputs inputs;
  for (size_t i = 0; i < decoded.size(); ++i) inputs.streams[i] = decoded[i];
  for (size_t d = 0; d < 3; ++d) inputs.bases[d] = bases[d];
  if (Result<patch::SectorPlan> plan = patch::planSectorWrites(header, inputs); !plan.ok()) {
    return failed(plan.status());
  }

  // 3. Which content each rewritten sector ends with, and the size that leaves.
  const FinalSectors sectors = finalSectors(header, decoded, bases);
  const int64_t target = header.TargetTrack1Bytes;
  if (!sectors.empty()) {
    const int64_t first = sectors.begin()->first;
    const int64_t last = sectors.rbegin()->first;
    if (first < 0 || last >= target / kRawSectorBytes) {
      return failed(Status::error("sector " + std::to_string(first < 0 ? first : last) +
                                  " lies outside the target track of " + std::to_string(target) +
                                  " bytes"));
    }
  }

  // 4. The applier's track, a chunk at a time, against the modified track.
  Result<platform::FileInfo> originalInfo = platform::statPath(originalTrack1Path);
  if (!originalInfo.ok()) return failed(originalInfo.status());
  Result<platform::FileInfo> modifiedInfo = platform::statPath(modifiedTrack1Path);
  if (!modifiedInfo.ok()) return failed(modifiedInfo.status());
  if (modifiedInfo->size != target) {
    return failed(Status::error("the modified Track 1 has " + std::to_string(modifiedInfo->size) +
                                " bytes, the patch's target " + std::to_string(target)));
  }
  Result<platform::File> modified = platform::File::openRead(modifiedTrack1Path);
  if (!modified.ok()) return failed(modified.status());
  const size_t chunkBytes = static_cast<size_t>(kChunkSectors * kRawSectorBytes);
  std::vector<uint8_t> result(chunkBytes), wanted(chunkBytes);
  platform::Sha256 digest;
  auto next = sectors.begin();
  for (int64_t offset = 0; offset < target; offset += static_cast<int64_t>(chunkBytes)) {
    progress.update(offset, target);
    const size_t size = static_cast<size_t>(std::min<int64_t>(target - offset, chunkBytes));
    const size_t fromOriginal =
        static_cast<size_t>(std::clamp<int64_t>(originalInfo->size - offset, 0, size));
    Status s = original->readAt(std::span(result).first(fromOriginal), offset);
    if (!s.ok()) return failed(s);
    std::fill(result.begin() + static_cast<ptrdiff_t>(fromOriginal), result.end(), 0);
    for (; next != sectors.end() && next->first * kRawSectorBytes < offset + static_cast<int64_t>(size);
         ++next) {
      const size_t at = static_cast<size_t>(next->first * kRawSectorBytes - offset);
      deriveSector(next->first, next->second,
                   std::span(result).subspan(at).first<sector::kRawSectorSize>());
    }
    if (s = modified->readAt(std::span(wanted).first(size), offset); !s.ok()) return failed(s);
    const auto differ = std::mismatch(result.begin(), result.begin() + static_cast<ptrdiff_t>(size),
                                      wanted.begin());
    if (differ.first != result.begin() + static_cast<ptrdiff_t>(size)) {
      const int64_t lba = (offset + (differ.first - result.begin())) / kRawSectorBytes;
      return failed(Status::error("sector " + std::to_string(lba) +
                                  " of the patched track differs from the modified Track 1"));
    }
    digest.update(std::span(result).first(size));
  }
  progress.finish();
  const std::string sha256 = patcher::fileops::hexText(digest.finish());
  if (sha256 != header.TargetTrack1SHA256) {
    return failed(Status::error("the patched track's SHA-256 " + sha256 +
                                " differs from the patch's " + header.TargetTrack1SHA256));
  }
  return Status();
}

}  // namespace mkpatch
