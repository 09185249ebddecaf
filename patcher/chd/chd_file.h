// A CHD file (MAME's compressed disc format), version 5, holding a CD: the
// header, the hunk map, the CD track list from the metadata, and the decoded
// bytes of a track, one hunk at a time. Only what a stand-alone CD image
// needs: no parent files, no hard-disk or GD-ROM metadata, codecs cdlz,
// cdzl, cdfl and uncompressed hunks.
//
// Every fault comes out as an error naming the file, never as wrong bytes:
// hunks are checked against their CRC-16, the map against its own, the
// metadata against the header's SHA-1, and the whole file against the
// lengths the map gives before anything is decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "patcher/chd/cd_codecs.h"
#include "patcher/chd/hunk_map.h"
#include "patcher/parallel/worker_pool.h"
#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace patcher::chd {

// One track of the CD, as its metadata describes it.
struct CdTrack {
  int number = 0;
  std::string type;          // "MODE1_RAW", "AUDIO", ...
  int64_t frames = 0;        // frames stored for the track, its stored pregap included
  int64_t pregap = 0;        // frames of pregap
  bool pregapStored = true;  // the pregap's frames are among `frames`
  int64_t firstFrame = 0;    // where its frames begin in the file's data
  bool isAudio() const { return type == "AUDIO"; }
  // Bytes of the track as a raw image holds them: 2352 per frame.
  int64_t byteCount() const { return frames * kFrameDataBytes; }
};

// The CD track list of the file at `path`, read from its header and
// metadata only (no hunk is decoded). Errors as ChdFile::open words them.
Result<std::vector<CdTrack>> readCdTrackList(
    const std::string& path, platform::FileSystem& fs = platform::systemFileSystem());

class ChdFile {
 public:
  // Threads that decode hunks ahead of the reads: one per core.
  static constexpr unsigned kOnePerCore = ~0u;

  // Opens and checks everything but the hunks' data: header, codecs, parent,
  // map, metadata, the file's length. The file is opened and read through `fs`.
  // `threads` decode the hunks ahead of the reads in order, in the background;
  // with 0, each hunk is decoded when it is read, on the reading thread. The
  // bytes and errors read are the same for any count.
  static Result<std::unique_ptr<ChdFile>> open(
      const std::string& path, platform::FileSystem& fs = platform::systemFileSystem(),
      unsigned threads = kOnePerCore);

  const std::string& path() const { return path_; }
  const std::vector<CdTrack>& tracks() const { return tracks_; }

  // Exactly out.size() bytes of `track` from byte `offset` of its raw image
  // (2352 bytes a frame, audio in the little-endian order of a .bin file);
  // "EOF" when the track ends first.
  Status readTrack(const CdTrack& track, int64_t offset, std::span<uint8_t> out);

  // The decoded bytes of hunk `index`, checked against its CRC-16; valid
  // until the next call. The hunks that follow it are decoded with it, and
  // those after them in the background while the caller uses these, for
  // the reads in order that come next.
  Result<std::span<const uint8_t>> readHunk(uint64_t index);

  ChdFile(const ChdFile&) = delete;
  ChdFile& operator=(const ChdFile&) = delete;
  ~ChdFile();

 private:
  ChdFile(std::string path, platform::File file);
  Status error(const std::string& cause) const;
  // The hunk whose bytes `index` has: itself, or the one it is a copy of.
  uint64_t storedHunk(uint64_t index) const;
  // A hunk of a batch: its stored bytes, read on the calling thread, and
  // its decoded bytes or the fault that stopped them, decoded on any.
  struct BatchHunk {
    uint64_t index = UINT64_MAX;  // UINT64_MAX: holds no hunk
    std::vector<uint8_t> stored;
    std::vector<uint8_t> bytes;
    Status status;
  };
  // Hunks decoded together: a few per thread.
  struct Batch {
    std::vector<BatchHunk> hunks;
    size_t count = 0;  // hunks in use, from the first
    uint64_t end = 0;  // the map index after the last one taken
    BatchHunk* find(uint64_t index);
  };
  // Reads hunk `first` and the next distinct hunks into `batch`, not decoded.
  void readBatch(Batch& batch, uint64_t first);
  void decodeHunk(BatchHunk& hunk, CdHunkDecoder& decoder) const;
  // Starts decoding `batch` on the pool's threads.
  void startDecoding(Batch& batch);

  std::string path_;
  platform::File file_;
  uint32_t hunkBytes_ = 0;
  uint64_t logicalBytes_ = 0;
  CdCodec codecs_[4] = {};   // by the map's codec index
  bool codecKnown_[4] = {};  // whether the header names a codec there
  std::vector<HunkEntry> map_;
  std::vector<CdTrack> tracks_;
  // One per thread that decodes: the reading thread's first, then the pool's.
  std::vector<std::unique_ptr<CdHunkDecoder>> decoders_;
  Batch current_;  // holds the hunk read last
  Batch ahead_;    // the batch after it, being decoded while aheadBusy_
  bool aheadBusy_ = false;
  // Declared last, so that it stops, its job done, before the batches go.
  std::unique_ptr<parallel::WorkerPool> pool_;  // none: decoded on the reading thread
};

}  // namespace patcher::chd
