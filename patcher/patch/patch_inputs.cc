#include "patcher/patch/patch_inputs.h"

#include <memory>
#include <string>
#include <utility>

#include "patcher/patch/user_sectors.h"
#include "patcher/xz/xz_stream.h"

namespace patcher::patch {

Result<DecodedStreams> readPatchStreams(OpenPatch& patch) {
  DecodedStreams streams;
  for (size_t i = 0; i < kStreamCount; ++i) {
    const std::string number = std::to_string(i);
    Result<std::vector<uint8_t>> stored = readExactBytes(patch.file, patch.header.StreamSizes[i]);
    if (!stored.ok()) return stored.status().withContext("cannot read stream " + number);
    Result<std::vector<uint8_t>> decoded = xz::decompressXZ(*stored);
    if (!decoded.ok()) return decoded.status().withContext("cannot decompress stream " + number);
    streams[i] = std::move(decoded).value();
  }
  return streams;
}

Result<BaseData> readBases(const fileops::TrackLocation& track1, const PatchHeader& header,
                           platform::FileSystem& fs) {
  Result<std::unique_ptr<fileops::TrackSource>> source = fileops::TrackSource::open(track1, fs);
  if (!source.ok()) return source.status();
  BaseData bases;
  for (size_t b = 0; b < kBaseCount; ++b) {
    // A base the metadata leaves out is the empty run at LBA 0.
    const auto named = header.Bases.find(std::string(kPatchBases[b].name));
    const SectorRun run = named == header.Bases.end() ? SectorRun{} : named->second;
    Result<std::vector<uint8_t>> data = readUserSectors(**source, run.First, run.Count);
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
