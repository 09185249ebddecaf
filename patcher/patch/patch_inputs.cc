/*
 * Loads into memory what the sector plan is made from: the decompressed streams and the user data
 * of the base regions. wantBases must run before the pass over Track 1 that fills the excerpts;
 * readBases later takes what they hold and opens the track only for the rest. Both get their runs
 * from baseRun, so what is asked for matches what is read. writerInputs then joins streams and
 * bases for the planner.
 */
#include "patcher/patch/patch_inputs.h"

#include <memory>
#include <string>
#include <utility>

#include "patcher/patch/user_sectors.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/xz/xz_stream.h"

namespace patcher::patch {

Result<DecodedStreams> readPatchStreams(OpenPatch& patch) {
  DecodedStreams streams;
  for (size_t i = 0; i < kStreamCount; ++i) {
    const std::string number = std::to_string(i);
    // Reads follow one another with no seek, so this works once per opened patch and in stream
    // order. The compressed bytes are dropped at the end of each turn, so only one stream's are
    // held at a time.
    Result<std::vector<uint8_t>> stored = readExactBytes(patch.file, patch.header.StreamSizes[i]);
    if (!stored.ok()) return stored.status().withContext("cannot read stream " + number);
    Result<std::vector<uint8_t>> decoded = xz::decompressXZ(*stored);
    if (!decoded.ok()) return decoded.status().withContext("cannot decompress stream " + number);
    streams[i] = std::move(decoded).value();
  }
  return streams;
}

namespace {

// A base the metadata leaves out is the empty run at LBA 0.
SectorRun baseRun(const PatchHeader& header, size_t b) {
  // The lookup is case-sensitive: a base written as "PRG" is not found and counts as left out.
  const auto named = header.Bases.find(std::string(kPatchBases[b].name));
  return named == header.Bases.end() ? SectorRun{} : named->second;
}

// Track 1 read from the kept excerpts where they hold the bytes; opened, as
// readBases would open it, at the first read they do not hold.
class KeptOrOpened final : public fileops::TrackSource {
 public:
  KeptOrOpened(const fileops::TrackLocation& track, fileops::TrackOpener& opener,
               const fileops::TrackExcerpts& kept)
      : track_(track), opener_(opener), kept_(kept) {}

  // A sequential read carries no offset to look up in the excerpts, so it needs the real track.
  Result<size_t> read(std::span<uint8_t> buffer) override {
    if (Status s = open(); !s.ok()) return s;
    return opened_->read(buffer);
  }
  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    // False means the excerpts cannot serve this range, and the whole read then goes to the track.
    if (kept_.readAt(buffer, offset)) return Status();
    if (Status s = open(); !s.ok()) return s;
    return opened_->readAt(buffer, offset);
  }

 private:
  // Opens at most once successfully; after a failure `opened_` stays null, so a later read tries
  // again.
  Status open() {
    if (opened_) return Status();
    Result<std::unique_ptr<fileops::TrackSource>> source = opener_.open(track_);
    if (!source.ok()) return source.status();
    opened_ = std::move(source).value();
    return Status();
  }

  // These are references, so the location, opener and excerpts must outlive this object; in
  // readBases they are the caller's arguments.
  const fileops::TrackLocation& track_;
  fileops::TrackOpener& opener_;
  const fileops::TrackExcerpts& kept_;
  std::unique_ptr<fileops::TrackSource> opened_;  // null until a read needs the track
};

}  // namespace

void wantBases(const PatchHeader& header, fileops::TrackExcerpts& excerpts) {
  constexpr int64_t kRawSize = static_cast<int64_t>(sector::kRawSectorSize);
  for (size_t b = 0; b < kBaseCount; ++b) {
    // Bounding the count by the track's whole sectors also keeps the multiplication below from
    // overflowing. With 23520 bytes listed, 10 sectors, a count of 10 asks for 23520 bytes and a
    // count of 11 is skipped.
    const SectorRun run = baseRun(header, b);
    // Counts that readUserSectors refuses are read, and refused, as before.
    if (run.First < 0 || run.Count <= 0 || run.Count > header.OrigTrack1Bytes / kRawSize) continue;
    excerpts.want(sector::sectorOffset(run.First), run.Count * kRawSize, header.OrigTrack1Bytes);
  }
}

Result<BaseData> readBases(const fileops::TrackLocation& track1, const PatchHeader& header,
                           fileops::TrackOpener& opener, const fileops::TrackExcerpts* kept) {
  std::unique_ptr<fileops::TrackSource> source;
  if (kept != nullptr) {
    // Nothing is opened yet, so a track that cannot be opened shows up as an error of the first
    // read that needs it.
    source = std::make_unique<KeptOrOpened>(track1, opener, *kept);
  } else {
    Result<std::unique_ptr<fileops::TrackSource>> opened = opener.open(track1);
    if (!opened.ok()) return opened.status();
    source = std::move(opened).value();
  }
  BaseData bases;
  for (size_t b = 0; b < kBaseCount; ++b) {
    const SectorRun run = baseRun(header, b);
    // A base left out goes through here too, as the run {0, 0}, so that `bases` keeps its place
    // for each index.
    Result<std::vector<uint8_t>> data = readUserSectors(*source, run.First, run.Count);
    if (!data.ok()) return data.status();
    bases[b] = std::move(data).value();
  }
  return bases;  // the original closes here; a failed close of a read-only file changes nothing
}

WriterInputs writerInputs(const DecodedStreams& streams, const BaseData& bases) {
  WriterInputs inputs;
  for (size_t i = 0; i < kStreamCount; ++i) inputs.streams[i] = streams[i];
  for (size_t b = 0; b < kBaseCount; ++b) inputs.bases[b] = bases[b];
  return inputs;
}

}  // namespace patcher::patch
