/*
 * Serves bytes of the decoded streams and of the bases on request, holding one decoded piece per
 * stream and one batch of sectors per base. open() fixes the stored ranges, the decoded sizes and
 * the base runs; streamBytes() and baseBytes() then answer requests, and finish() decodes what is
 * left and checks the lengths. Ascending offsets are cheap, while going back in a stream decodes
 * it again from its start. Returned pointers lead into reused buffers, so a later request on the
 * same stream or base can invalidate them.
 */
#include "mkpatch/streamed_inputs.h"

#include <algorithm>
#include <cstring>

#include "mkpatch/interruption.h"
#include "patcher/patch/user_sectors.h"

namespace mkpatch {
namespace {

using patcher::Result;
using patcher::Status;
namespace patch = patcher::patch;
namespace sector = patcher::sector;

// Base sectors read at once: 512 KiB of user data per base.
constexpr int64_t kBaseSectorsPerRead = 256;

}  // namespace

DecodedStream::DecodedStream(patcher::platform::File& patchFile, int64_t offset,
                             int64_t storedBytes, size_t number)
    : range_(patchFile, offset, storedBytes), number_(std::to_string(number)), reader_(range_) {}

Status DecodedStream::failed(const Status& cause) const {
  return cause.withContext("cannot decompress stream " + number_);
}

// All three change together: a new reader begins at byte 0, and a piece left over would be added
// to pieceStart_ by the next nextPiece().
void DecodedStream::restart() {
  reader_ = patcher::xz::XzReader(range_);
  piece_ = {};
  pieceStart_ = 0;
}

Result<bool> DecodedStream::nextPiece() {
  // Moves past the old piece before fetching the new one. Pieces of 100 and 50 bytes give starts
  // 0, 100 and then 150 with an empty piece, so at the end pieceStart_ is the whole decoded
  // length.
  pieceStart_ += piece_.size();
  Result<std::span<const uint8_t>> next = reader_.next();
  if (!next.ok()) return failed(next.status());
  piece_ = *next;
  return !piece_.empty();
}

Result<uint64_t> DecodedStream::decodedSize() {
  Result<uint64_t> stated = patcher::xz::statedDecodedSize(range_);
  if (!stated.ok()) return failed(stated.status());
  // A stated size of 0 is accepted only for an empty range. Otherwise the stream is decoded once
  // to count its bytes and then rewound for the real reads.
  if (*stated > 0 || range_.size() == 0) return stated;
  for (;;) {
    Result<bool> more = nextPiece();
    if (!more.ok()) return more.status();
    if (!*more) break;
  }
  const uint64_t counted = pieceStart_;
  restart();
  return counted;
}

// Returns a pointer into the current piece when the block lies wholly inside it, or else into
// joined_, which must have room for `size` bytes.
Result<const uint8_t*> DecodedStream::bytes(uint64_t offset, size_t size) {
  if (offset < pieceStart_) restart();
  while (offset >= pieceStart_ + piece_.size()) {
    Result<bool> more = nextPiece();
    if (!more.ok()) return more.status();
    if (!*more) {
      return Status::error("stream " + number_ + " ends at byte " + std::to_string(pieceStart_) +
                           ", before its block at byte " + std::to_string(offset));
    }
  }
  const uint64_t at = offset - pieceStart_;
  if (size <= piece_.size() - at) return piece_.data() + at;
  // The block continues in the next pieces.
  size_t joined = 0;
  // With a 4096-byte piece at 0, a block of 2048 at offset 3072 takes 1024 bytes from it; the next
  // piece starts at 4096, so `from` is 0 and the other 1024 follow.
  while (joined < size) {
    const uint64_t from = offset + joined - pieceStart_;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size - joined, piece_.size() - from));
    std::memcpy(joined_.data() + joined, piece_.data() + from, n);
    joined += n;
    if (joined == size) break;
    Result<bool> more = nextPiece();
    if (!more.ok()) return more.status();
    if (!*more) {
      return Status::error("stream " + number_ + " ends at byte " + std::to_string(pieceStart_) +
                           ", within its block at byte " + std::to_string(offset));
    }
  }
  return joined_.data();
}

Status DecodedStream::finish(uint64_t expectedBytes) {
  // Goes on from wherever the last request stopped, so damage behind the last byte used is found
  // too.
  for (;;) {
    if (Status s = checkInterruption(); !s.ok()) return s;
    Result<bool> more = nextPiece();
    if (!more.ok()) return more.status();
    if (!*more) break;
  }
  if (pieceStart_ != expectedBytes) {
    return Status::error("stream " + number_ + " decodes to " + std::to_string(pieceStart_) +
                         " bytes, its index says " + std::to_string(expectedBytes));
  }
  return Status();
}

Result<std::unique_ptr<StreamedInputs>> StreamedInputs::open(patch::OpenPatch& patch,
                                                             const std::string& originalTrack1Path,
                                                             patcher::platform::FileSystem& fs) {
  std::unique_ptr<StreamedInputs> inputs(new StreamedInputs());
  Result<patcher::platform::FileInfo> info = patch.file.info();
  if (!info.ok()) return info.status();
  // The applier reads each stream whole before it decodes it.
  int64_t offset = patch.streamsOffset;
  for (size_t i = 0; i < patch::kStreamCount; ++i) {
    const int64_t stored = patch.header.StreamSizes[i];
    // All ranges are checked before any stream is decoded, so a shortened file is reported as
    // such. With 100 bytes in the file, offset 80 and 30 stored, 20 remain: "unexpected EOF"; with
    // none left it is "EOF".
    if (stored > 0 && info->size - offset < stored) {
      return Status::error(offset >= info->size ? "EOF" : "unexpected EOF")
          .withContext("cannot read stream " + std::to_string(i));
    }
    inputs->streams_.push_back(std::make_unique<DecodedStream>(patch.file, offset, stored, i));
    offset += stored;
  }
  for (size_t i = 0; i < patch::kStreamCount; ++i) {
    Result<uint64_t> size = inputs->streams_[i]->decodedSize();
    if (!size.ok()) return size.status();
    inputs->sizes_.streams[i] = *size;
  }

  Result<std::unique_ptr<patcher::fileops::TrackSource>> original =
      patcher::fileops::TrackSource::open(
          patcher::fileops::TrackLocation::wholeFile(originalTrack1Path), fs);
  if (!original.ok()) return original.status();
  inputs->original_ = std::move(original).value();
  patcher::fileops::TrackSource& track = *inputs->original_;
  for (size_t b = 0; b < patch::kBaseCount; ++b) {
    // A base the metadata leaves out is the empty run at LBA 0.
    const auto named = patch.header.Bases.find(std::string(patch::kPatchBases[b].name));
    const patch::SectorRun run = named == patch.header.Bases.end() ? patch::SectorRun{}
                                                                   : named->second;
    // What the applier's reading of the whole base would refuse, found by
    // reading its last sector: a negative start or count, an end past the
    // original's.
    if (run.First < 0 || run.Count <= 0) {
      // The count passed is 0 or the negative one, so no sector is asked for and only the range
      // itself is judged.
      Result<std::vector<uint8_t>> none =
          patch::readUserSectors(track, run.First, std::min<int64_t>(run.Count, 0));
      if (!none.ok()) return none.status();
    } else {
      // Compared by subtraction because First + Count could overflow. First 100 and Count 50 give
      // sector 149; a run reaching beyond kMaxLBA is replaced by kMaxLBA + 1.
      const int64_t last = run.Count - 1 > sector::kMaxLBA - run.First ? sector::kMaxLBA + 1
                                                                       : run.First + run.Count - 1;
      Result<std::vector<uint8_t>> lastSector = patch::readUserSectors(track, last, 1);
      if (!lastSector.ok()) return lastSector.status();
    }
    inputs->baseRuns_[b] = run;
    // The max comes before the cast, which would turn a negative count into a huge size.
    inputs->sizes_.bases[b] = static_cast<uint64_t>(std::max<int64_t>(run.Count, 0)) *
                              sector::kUserDataSize;
  }
  return inputs;
}

Result<const uint8_t*> StreamedInputs::streamBytes(size_t stream, uint64_t offset, size_t size) {
  return streams_[stream]->bytes(offset, size);
}

// Gives the start of the 2048-byte block that holds `offset`, which must lie within the base.
Result<const uint8_t*> StreamedInputs::baseBytes(size_t base, uint64_t offset) {
  const int64_t k = static_cast<int64_t>(offset / sector::kUserDataSize);
  std::vector<uint8_t>& cache = cache_[base];
  const int64_t cached = static_cast<int64_t>(cache.size() / sector::kUserDataSize);
  if (k < cacheFirst_[base] || k >= cacheFirst_[base] + cached) {
    const patch::SectorRun& run = baseRuns_[base];
    // Offset 616448 is block 301; in a base of 400 sectors a miss there reads the remaining 99,
    // not 256. The cache and its first block are replaced only after a successful read, so they
    // keep matching.
    const int64_t count = std::min(kBaseSectorsPerRead, run.Count - k);
    Result<std::vector<uint8_t>> read = patch::readUserSectors(*original_, run.First + k, count);
    if (!read.ok()) return read.status();
    cache = std::move(read).value();
    cacheFirst_[base] = k;
  }
  return cache.data() + static_cast<size_t>(k - cacheFirst_[base]) * sector::kUserDataSize;
}

// Meant for after the last streamBytes() call, since it leaves each stream at its end.
Status StreamedInputs::finish() {
  for (size_t i = 0; i < patch::kStreamCount; ++i) {
    if (Status s = streams_[i]->finish(sizes_.streams[i]); !s.ok()) return s;
  }
  return Status();
}

}  // namespace mkpatch
