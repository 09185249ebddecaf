// The applier's inputs as mkpatch's verifier reads them, in bounded memory:
// each of the patch's six streams decoded a chunk at a time by a decoder of
// its own that reads its own range of the patch file, and the bases' user
// data read from the original Track 1 a few hundred sectors at a time, both
// when the sector plan asks for them. The applier holds all of them whole;
// the plan and the sectors built from it are the same either way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "patcher/fileops/track_source.h"
#include "patcher/patch/patch_format.h"
#include "patcher/patch/sector_writers.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/status/status.h"
#include "patcher/xz/xz_stream.h"

namespace mkpatch {

// One stream of the patch, decoded as it is read. Blocks asked for in
// increasing order cost one pass; an earlier one starts the decoding again.
class DecodedStream {
 public:
  // The stream stored at `offset` in `patchFile` (which must outlive it),
  // `storedBytes` long, numbered `number` in messages.
  DecodedStream(patcher::platform::File& patchFile, int64_t offset, int64_t storedBytes,
                size_t number);
  // Its decoder reads through range_.
  DecodedStream(const DecodedStream&) = delete;
  DecodedStream& operator=(const DecodedStream&) = delete;

  // Its decoded size as its index states it, or where the index cannot say,
  // as decoding it once counts it. Errors: "cannot decompress stream N: CAUSE".
  patcher::Result<uint64_t> decodedSize();
  // `size` decoded bytes from `offset`, valid until the next call.
  patcher::Result<const uint8_t*> bytes(uint64_t offset, size_t size);
  // Decodes the rest of the stream, which must come to `expectedBytes`.
  patcher::Status finish(uint64_t expectedBytes);

 private:
  // The stored bytes: a range of the patch file.
  class Range : public patcher::xz::ByteSource {
   public:
    Range(patcher::platform::File& file, int64_t offset, int64_t size)
        : file_(&file), offset_(offset), size_(static_cast<uint64_t>(size)) {}
    uint64_t size() const override { return size_; }
    patcher::Status readAt(std::span<uint8_t> buffer, uint64_t offset) override {
      return file_->readAt(buffer, offset_ + static_cast<int64_t>(offset));
    }

   private:
    patcher::platform::File* file_;
    int64_t offset_;
    uint64_t size_;
  };

  void restart();
  // Moves on to the next decoded piece; false at the stream's end.
  patcher::Result<bool> nextPiece();
  patcher::Status failed(const patcher::Status& cause) const;

  Range range_;
  std::string number_;
  patcher::xz::XzReader reader_;
  // The decoded piece in hand and its offset in the stream.
  std::span<const uint8_t> piece_;
  uint64_t pieceStart_ = 0;
  // A block that two pieces share, joined.
  std::array<uint8_t, patcher::sector::kRawSectorSize> joined_{};
};

class StreamedInputs : public patcher::patch::SectorBytes {
 public:
  // Of the open patch `patch` (which must outlive the result), whose
  // streams must all lie within its file ("cannot read stream N: CAUSE", as
  // the applier says), and the original Track 1, whose bases are checked
  // as the applier reads them; the original is read through `fs`.
  static patcher::Result<std::unique_ptr<StreamedInputs>> open(
      patcher::patch::OpenPatch& patch, const std::string& originalTrack1Path,
      patcher::platform::FileSystem& fs);

  // What the plan is checked against: each stream's decoded size and each
  // base's user data size.
  const patcher::patch::InputSizes& sizes() const { return sizes_; }

  patcher::Result<const uint8_t*> streamBytes(size_t stream, uint64_t offset, size_t size) override;
  patcher::Result<const uint8_t*> baseBytes(size_t base, uint64_t offset) override;

  // Decodes what the plan left of every stream: a fault anywhere in a
  // stream fails the applier, which decodes each whole.
  patcher::Status finish();

 private:
  StreamedInputs() = default;

  std::vector<std::unique_ptr<DecodedStream>> streams_;
  std::unique_ptr<patcher::fileops::TrackSource> original_;
  std::array<patcher::patch::SectorRun, patcher::patch::kBaseCount> baseRuns_{};
  patcher::patch::InputSizes sizes_;
  // Of each base, the user data of its sectors from cacheFirst_ on.
  std::array<std::vector<uint8_t>, patcher::patch::kBaseCount> cache_;
  std::array<int64_t, patcher::patch::kBaseCount> cacheFirst_{};
};

}  // namespace mkpatch
