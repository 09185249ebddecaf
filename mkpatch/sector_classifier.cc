/*
 * Walks two tracks in step and reports each sector of the modified one that differs from what
 * resizing the original would leave. Both readers advance by the same chunk, each feeding its own
 * digest, so one pass yields the comparison and both checksums. Differing sectors go straight to
 * the sink, as user data if the Mode 1 builder reproduces them exactly, else as raw. The two size
 * checks are separate functions, and the classifier relies on the original having passed its one.
 */
#include "mkpatch/sector_classifier.h"

#include <algorithm>
#include <array>
#include <span>

#include "mkpatch/interruption.h"
#include "mkpatch/track_chunks.h"
#include "patcher/fileops/fileops.h"
#include "patcher/platform/sha256.h"
#include "patcher/text/shown_name.h"

namespace mkpatch {
namespace {

using patcher::Result;
using patcher::Status;
namespace platform = patcher::platform;
namespace sector = patcher::sector;

// One track read front to back in chunks, its digest measured on the way.
class TrackReader {
 public:
  explicit TrackReader(InputFile& input) : input_(input), chunk_(kChunkBytes) {}

  // The bytes at [offset, offset + chunk) that the file has; empty past its end.
  Result<std::span<const uint8_t>> chunkAt(int64_t offset) {
    // The offset only sets the size; the read itself continues from the file's current position.
    // Calls must therefore start at 0 and advance by kChunkBytes. Past the end the difference is
    // negative and clamps to 0. The returned span points into chunk_, which the next call
    // overwrites.
    const int64_t size = std::clamp<int64_t>(input_.bytes - offset, 0, kChunkBytes);
    std::span<uint8_t> data(chunk_.data(), static_cast<size_t>(size));
    if (Status s = input_.file.readFull(data); !s.ok()) {
      return s.withContext("read " + patcher::text::shownName(input_.file.path()));
    }
    digest_.update(data);
    return std::span<const uint8_t>(data);
  }

  // Finishes the digest, so it belongs after the last chunk.
  Result<std::string> hexDigest() {
    Result<std::array<uint8_t, 32>> digest = digest_.finish();
    if (!digest.ok()) return digest.status();
    return patcher::fileops::hexText(*digest);
  }

 private:
  InputFile& input_;
  std::vector<uint8_t> chunk_;
  platform::Sha256 digest_;
};

}  // namespace

Result<int64_t> originalSectorCount(const InputFile& original) {
  if (original.bytes % kRawSectorBytes != 0) {
    return Status::error("original Track 1 is not a whole number of 2352-byte sectors: " +
                         original.file.path() + " (" + std::to_string(original.bytes) + " bytes)");
  }
  return original.bytes / kRawSectorBytes;
}

Status checkModifiedHoldsASector(const InputFile& modified) {
  // A partial tail is accepted here: 2352 bytes pass, 2351 don't.
  if (modified.bytes >= kRawSectorBytes) return Status();
  return Status::error("modified Track 1 holds no whole 2352-byte sector: " + modified.file.path() +
                       " (" + std::to_string(modified.bytes) + " bytes)");
}

Result<Classification> classifySectors(InputFile& original, InputFile& modified, SectorSink& sink,
                                       patcher::progress::ProgressObserver* progress) {
  TrackReader originalReader(original);
  TrackReader modifiedReader(modified);
  const std::array<uint8_t, sector::kRawSectorSize> zeros{};
  std::array<uint8_t, sector::kRawSectorSize> built{};
  // Running to the longer size lets the original's digest cover the bytes that a shorter modified
  // track cuts off.
  const int64_t longer = std::max(original.bytes, modified.bytes);
  for (int64_t offset = 0; offset < longer; offset += kChunkBytes) {
    if (Status s = checkInterruption(); !s.ok()) return s;
    Result<std::span<const uint8_t>> was = originalReader.chunkAt(offset);
    if (!was.ok()) return was.status();
    Result<std::span<const uint8_t>> now = modifiedReader.chunkAt(offset);
    if (!now.ok()) return now.status();

    for (size_t at = 0; at < now->size(); at += sector::kRawSectorSize) {
      const int64_t lba = (offset + static_cast<int64_t>(at)) / kRawSectorBytes;
      const std::span<const uint8_t> target =
          now->subspan(at, std::min(sector::kRawSectorSize, now->size() - at));
      // What the resize leaves here: the original's bytes, or zeros past its end.
      const std::span<const uint8_t> left = at < was->size()
                                                ? was->subspan(at, target.size())
                                                : std::span(zeros).first(target.size());
      if (std::equal(target.begin(), target.end(), left.begin())) continue;
      // Tested after the comparison, so an unchanged partial tail passes. With 4804 bytes, sector
      // 2 has only 100, and an error follows only if they differ. Beyond this point the target is
      // a full sector, which the fixed-size subspan below needs.
      if (target.size() < sector::kRawSectorSize) {
        return Status::error(
            "modified Track 1 ends inside sector " + std::to_string(lba) + ", whose " +
            std::to_string(target.size()) +
            " bytes differ from the original's: a patch rewrites whole sectors only");
      }
      const auto userData =
          target.subspan<sector::mode1::kUserData.offset, sector::kUserDataSize>();
      // Built for this LBA, so a sector whose header holds another address doesn't match and is
      // carried raw, even if its user data is intact.
      sector::buildMode1Sector(lba, userData, built);
      if (std::equal(target.begin(), target.end(), built.begin())) {
        sink.userDataSector(lba, userData);
      } else {
        sink.rawSector(lba);
      }
    }
    if (progress != nullptr) progress->advance(std::min(kChunkBytes, longer - offset));
  }
  Classification result;
  result.original.bytes = original.bytes;
  result.modified.bytes = modified.bytes;
  // Both readers have now passed their file's end, so each digest covers its whole track.
  for (auto [reader, digest] : {std::pair{&originalReader, &result.original.sha256},
                                std::pair{&modifiedReader, &result.modified.sha256}}) {
    Result<std::string> hex = reader->hexDigest();
    if (!hex.ok()) return hex.status();
    *digest = std::move(*hex);
  }
  return result;
}

}  // namespace mkpatch
