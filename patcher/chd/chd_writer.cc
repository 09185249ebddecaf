#include "patcher/chd/chd_writer.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "patcher/chd/big_endian.h"
#include "patcher/chd/cd_encoders.h"
#include "patcher/chd/chd_format.h"
#include "patcher/chd/crc16.h"
#include "patcher/chd/hunk_map.h"
#include "patcher/parallel/worker_pool.h"
#include "patcher/chd/sha1.h"
#include "patcher/platform/file.h"
#include "patcher/platform/sha256.h"

namespace patcher::chd {
namespace {

constexpr uint32_t kHunkFrames = 8;
constexpr uint32_t kHunkBytes = kHunkFrames * kFrameBytes;
constexpr unsigned kChdFileMode = 0644;
// Hunks in flight per thread: enough to keep every thread busy while the
// in-order steps wait for a slow hunk, few enough to keep memory small.
constexpr size_t kHunksPerThread = 8;

// The header's compressors; a hunk's codec is its index here.
constexpr std::array<uint32_t, 4> kCompressors{kCodecCdLzma, kCodecCdZlib, kCodecCdFlac, 0};
uint8_t codecIndex(CdCodec codec) {
  switch (codec) {
    case CdCodec::kLzma: return 0;
    case CdCodec::kZlib: return 1;
    case CdCodec::kFlac: return 2;
  }
  return 0;
}

// Where each track's frames lie among the file's frames.
struct TrackPlace {
  const CdTrackImage* image;
  int64_t firstFrame;
};

// "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:204813 PREGAP:0 PGTYPE:MODE1
// PGSUB:NONE POSTGAP:0", with its terminating zero byte. A stored pregap's
// type is the track's own with a 'V' in front; with no pregap chdman writes
// "MODE1" whatever the track.
std::vector<uint8_t> trackMetadata(int number, const CdTrackImage& track) {
  const std::string pregapType = track.pregap > 0 ? "V" + track.type : "MODE1";
  const std::string fields[] = {"TRACK:" + std::to_string(number),
                                "TYPE:" + track.type,
                                "SUBTYPE:NONE",
                                "FRAMES:" + std::to_string(track.frames),
                                "PREGAP:" + std::to_string(track.pregap),
                                "PGTYPE:" + pregapType,
                                "PGSUB:NONE",
                                "POSTGAP:0"};
  std::string text;
  for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

using HunkKey = std::array<uint8_t, 32>;  // SHA-256 of the hunk
struct HunkKeyHash {
  size_t operator()(const HunkKey& key) const {
    size_t value;
    std::memcpy(&value, key.data(), sizeof value);
    return value;
  }
};

// One hunk on its way from the tracks to the file.
struct HunkSlot {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kHunkBytes);
  bool holdsAudio = false;
  HunkKey key{};
  uint16_t crc = 0;
  std::optional<uint64_t> copyOf;  // an earlier hunk with the same bytes
  std::optional<CdCodec> codec;    // none: stored as it is
  std::vector<uint8_t> stored;
  Status status;
};

class Writer {
 public:
  Writer(std::span<const CdTrackImage> tracks, unsigned threads) : threads_(threads) {
    int64_t frame = 0;
    for (const CdTrackImage& track : tracks) {
      places_.push_back({&track, frame});
      frame += (track.frames + kTrackPaddingFrames - 1) / kTrackPaddingFrames * kTrackPaddingFrames;
    }
    logicalBytes_ = static_cast<uint64_t>(frame) * kFrameBytes;
    hunkCount_ = (logicalBytes_ + kHunkBytes - 1) / kHunkBytes;
    for (unsigned t = 0; t < threads_; ++t)
      encoders_.push_back(std::make_unique<CdHunkEncoder>(kHunkBytes));
  }

  // Room for the header, the metadata, the hunks, the map, then the header,
  // once its offsets and digests are known.
  Status write(platform::File& file) {
    std::vector<uint8_t> start(kHeaderBytes);
    appendMetadata(start);
    if (Status s = file.write(start); !s.ok()) return s;
    uint64_t fileOffset = start.size();
    std::vector<HunkEntry> map(hunkCount_);
    if (Status s = writeHunks(file, fileOffset, map); !s.ok()) return s;
    if (Status s = file.write(encodeCompressedMap(map, kHunkBytes)); !s.ok()) return s;
    return file.writeAt(header(fileOffset), 0);
  }

 private:
  // One CHT2 item per track, chained in track order behind the header.
  void appendMetadata(std::vector<uint8_t>& start) {
    for (size_t i = 0; i < places_.size(); ++i) {
      const std::vector<uint8_t> data = trackMetadata(static_cast<int>(i + 1), *places_[i].image);
      const uint64_t next =
          i + 1 < places_.size() ? start.size() + kMetadataEntryHeaderBytes + data.size() : 0;
      std::array<uint8_t, kMetadataEntryHeaderBytes> entry{};
      storeBigEndian(&entry[0], kTrackMetadata2, 4);
      entry[4] = kMetadataChecksummed;
      storeBigEndian(&entry[5], data.size(), 3);
      storeBigEndian(&entry[8], next, 8);
      start.insert(start.end(), entry.begin(), entry.end());
      start.insert(start.end(), data.begin(), data.end());
      std::array<uint8_t, 24> digest{};
      std::copy_n(entry.begin(), 4, digest.begin());
      const Sha1Digest itemSha1 = sha1(data);
      std::copy(itemSha1.begin(), itemSha1.end(), digest.begin() + 4);
      metadataDigests_.push_back(digest);
    }
  }

  // Every hunk from `fileOffset` on, through a ring of slots: this thread
  // reads the hunks in order, checksums them and finds repeats, the helper
  // threads compress them, and this thread writes them in order. Whenever it
  // has nothing to read or write, this thread compresses too, so that every
  // core stays busy while the reading and in-order steps run alongside.
  // The helpers are a pool's threads, each running one item that lasts
  // until the ring stops; with fewer of them (a thread the system refused)
  // this thread compresses more, and the file is the same.
  Status writeHunks(platform::File& file, uint64_t& fileOffset, std::vector<HunkEntry>& map) {
    Ring ring(std::max<size_t>(1, threads_ * kHunksPerThread));
    parallel::WorkerPool helpers(threads_ - 1);
    helpers.start(helpers.threads(), [this, &ring](size_t, unsigned thread) {
      while (std::optional<uint64_t> hunk = ring.takeToEncode(true)) encode(ring, *hunk, thread);
      return Status();
    });
    const Status status = feedAndWrite(ring, file, fileOffset, map);
    ring.stop();
    (void)helpers.finish();  // a hunk's fault is its slot's, met when it is written
    return status;
  }

  // The slots and who holds them: hunks below `taken` are being compressed,
  // done or written, those from `taken` to `filled` wait for a thread, and
  // `filled` is the next to read (written <= taken <= filled <= written +
  // size, `written` being the feeding thread's own count). A hunk's slot is
  // the ring's entry at its number modulo the ring's size; the feeding
  // thread reads into a slot only once it has written the slot's previous
  // hunk. A streaming ring rather than WorkerPool's jobs: a job of a batch
  // of hunks ends only with its slowest hunk, and the cores would wait at
  // every batch's end while this thread writes.
  class Ring {
   public:
    explicit Ring(size_t size) : slots_(size), done_(size, false) {}
    HunkSlot& slot(uint64_t hunk) { return slots_[hunk % slots_.size()]; }
    size_t size() const { return slots_.size(); }

    // The next filled hunk that no thread compresses yet; with `wait`, waits
    // for one; no value once stopped, or without `wait` when there is none.
    std::optional<uint64_t> takeToEncode(bool wait) {
      std::unique_lock lock(mutex_);
      if (wait) toEncode_.wait(lock, [this] { return stopped_ || taken_ < filled_; });
      if (stopped_ || taken_ == filled_) return std::nullopt;
      return taken_++;
    }
    void markFilled(uint64_t hunk) {
      {
        std::lock_guard lock(mutex_);
        done_[hunk % slots_.size()] = false;
        filled_ = hunk + 1;
      }
      toEncode_.notify_one();
    }
    void markDone(uint64_t hunk) {
      {
        std::lock_guard lock(mutex_);
        done_[hunk % slots_.size()] = true;
      }
      progress_.notify_one();
    }
    bool isDone(uint64_t hunk) {
      std::lock_guard lock(mutex_);
      return hunk < filled_ && done_[hunk % slots_.size()];
    }
    // Waits until `hunk` is done or a hunk waits for a thread.
    void waitForWork(uint64_t hunk) {
      std::unique_lock lock(mutex_);
      progress_.wait(lock, [&] { return done_[hunk % slots_.size()] || taken_ < filled_; });
    }
    void stop() {
      {
        std::lock_guard lock(mutex_);
        stopped_ = true;
      }
      toEncode_.notify_all();
    }

   private:
    // The hunks in flight, a hunk at its number modulo the size. A slot's
    // bytes are written by the feeding thread before markFilled and by the
    // one compressing it before markDone, read by the feeding thread after
    // isDone; the hand-overs under mutex_ order them, so the slots need no lock.
    std::vector<HunkSlot> slots_;
    // Guards done_, taken_, filled_ and stopped_.
    std::mutex mutex_;
    // Signalled after a change under mutex_. The helpers wait here for a
    // filled hunk, which wakes one of them (waking all for every hunk had
    // been a tenth of the run's CPU); stop wakes them all.
    std::condition_variable toEncode_;
    // The feeding thread waits here for a hunk to be done.
    std::condition_variable progress_;
    // By slot: whether its hunk is compressed (or a copy that needs none);
    // cleared by markFilled, set by markDone. mutex_.
    std::vector<bool> done_;
    // The next filled hunk to hand to a thread: raised by takeToEncode. mutex_.
    uint64_t taken_ = 0;
    // One past the last filled hunk: raised by markFilled. mutex_.
    uint64_t filled_ = 0;
    // Set by stop, once the feeding thread is done: takeToEncode then gives nothing. mutex_.
    bool stopped_ = false;
  };

  void encode(Ring& ring, uint64_t hunk, unsigned thread) {
    HunkSlot& slot = ring.slot(hunk);
    if (!slot.copyOf) {
      Result<std::optional<CdCodec>> codec =
          encoders_[thread]->encode(slot.bytes, slot.holdsAudio, slot.stored);
      slot.status = codec.status();
      if (codec.ok()) slot.codec = *codec;
    }
    ring.markDone(hunk);
  }

  Status feedAndWrite(Ring& ring, platform::File& file, uint64_t& fileOffset,
                      std::vector<HunkEntry>& map) {
    uint64_t filled = 0;
    for (uint64_t written = 0; written < hunkCount_;) {
      if (ring.isDone(written)) {
        if (Status s = writeSlot(ring.slot(written), map[written], file, fileOffset); !s.ok())
          return s;
        ++written;
      } else if (filled < hunkCount_ && filled - written < ring.size()) {
        if (Status s = fillAndCheck(filled, ring.slot(filled)); !s.ok()) return s;
        ring.markFilled(filled++);
      } else if (std::optional<uint64_t> hunk = ring.takeToEncode(false)) {
        encode(ring, *hunk, 0);
      } else {
        ring.waitForWork(written);
      }
    }
    return Status();
  }

  // Reads the hunk, then its CRC-16, its digest as a key, the raw SHA-1 (in
  // hunk order, as this is called), and whether it repeats an earlier hunk.
  Status fillAndCheck(uint64_t hunk, HunkSlot& slot) {
    if (Status s = fillHunk(hunk, slot); !s.ok()) return s;
    slot.crc = crc16(slot.bytes);
    platform::Sha256 digest;
    digest.update(slot.bytes);
    Result<HunkKey> key = digest.finish();
    if (!key.ok()) return key.status();
    const uint64_t rawBytes = std::min<uint64_t>(kHunkBytes, logicalBytes_ - hunk * kHunkBytes);
    rawSha1_.update(std::span(slot.bytes).first(rawBytes));
    const auto [found, added] = firstWithBytes_.emplace(*key, hunk);
    slot.copyOf = added ? std::nullopt : std::optional<uint64_t>(found->second);
    slot.codec.reset();
    slot.status = Status();
    return Status();
  }

  Status writeSlot(HunkSlot& slot, HunkEntry& entry, platform::File& file, uint64_t& fileOffset) {
    if (slot.copyOf) {
      entry = HunkEntry{HunkKind::kCopy, 0, 0, *slot.copyOf, 0, false};
      return Status();
    }
    if (!slot.status.ok()) return slot.status;
    const std::span<const uint8_t> stored = slot.codec ? slot.stored : slot.bytes;
    entry = slot.codec
                ? HunkEntry{HunkKind::kCodec,
                            codecIndex(*slot.codec),
                            static_cast<uint32_t>(stored.size()),
                            fileOffset,
                            slot.crc,
                            true}
                : HunkEntry{HunkKind::kUncompressed, 0, kHunkBytes, fileOffset, slot.crc, true};
    if (Status s = file.write(stored); !s.ok()) return s;
    fileOffset += stored.size();
    return Status();
  }

  std::array<uint8_t, kHeaderBytes> header(uint64_t mapOffset) {
    // The overall digest: the raw data's, then every checksummed metadata
    // item's tag and digest in sorted order.
    const Sha1Digest rawSha1 = rawSha1_.finish();
    std::sort(metadataDigests_.begin(), metadataDigests_.end());
    Sha1 overall;
    overall.update(rawSha1);
    for (const auto& digest : metadataDigests_) overall.update(digest);
    const Sha1Digest overallSha1 = overall.finish();

    std::array<uint8_t, kHeaderBytes> header{};
    std::memcpy(header.data(), kTag.data(), kTag.size());
    storeBigEndian(&header[header_field::kLength], kHeaderBytes, 4);
    storeBigEndian(&header[header_field::kVersion], kVersion, 4);
    for (size_t i = 0; i < kCompressors.size(); ++i) {
      storeBigEndian(&header[header_field::kCompressors + 4 * i], kCompressors[i], 4);
    }
    storeBigEndian(&header[header_field::kLogicalBytes], logicalBytes_, 8);
    storeBigEndian(&header[header_field::kMapOffset], mapOffset, 8);
    storeBigEndian(&header[header_field::kMetaOffset], places_.empty() ? 0 : kHeaderBytes, 8);
    storeBigEndian(&header[header_field::kHunkBytes], kHunkBytes, 4);
    storeBigEndian(&header[header_field::kUnitBytes], kFrameBytes, 4);
    std::copy(rawSha1.begin(), rawSha1.end(), header.begin() + header_field::kRawSha1);
    std::copy(overallSha1.begin(), overallSha1.end(), header.begin() + header_field::kSha1);
    return header;
  }

  // The hunk's frames: each track's run of frames read at once, audio turned
  // into the big-endian samples that a CHD stores, padding and subcode zero.
  Status fillHunk(uint64_t hunk, HunkSlot& slot) {
    std::fill(slot.bytes.begin(), slot.bytes.end(), 0);
    slot.holdsAudio = false;
    const int64_t firstFrame = static_cast<int64_t>(hunk * kHunkFrames);
    const int64_t endFrame = firstFrame + kHunkFrames;
    for (const TrackPlace& place : places_) {
      const int64_t from = std::max(firstFrame, place.firstFrame);
      const int64_t to = std::min(endFrame, place.firstFrame + place.image->frames);
      if (from >= to) continue;
      const size_t count = static_cast<size_t>(to - from);
      const int64_t trackOffset = (from - place.firstFrame) * kFrameDataBytes;
      if (Status s =
              place.image->read(trackOffset, std::span(frameData_).first(count * kFrameDataBytes));
          !s.ok()) {
        return s;
      }
      const bool audio = place.image->type == "AUDIO";
      slot.holdsAudio |= audio;
      for (size_t f = 0; f < count; ++f) {
        const uint8_t* in = frameData_.data() + f * kFrameDataBytes;
        uint8_t* out = slot.bytes.data() + static_cast<size_t>(from - firstFrame + f) * kFrameBytes;
        if (!audio) {
          std::memcpy(out, in, kFrameDataBytes);
          continue;
        }
        for (size_t b = 0; b < kFrameDataBytes; b += 2) {
          out[b] = in[b + 1];
          out[b + 1] = in[b];
        }
      }
    }
    return Status();
  }

  unsigned threads_;
  std::vector<TrackPlace> places_;
  uint64_t logicalBytes_ = 0;
  uint64_t hunkCount_ = 0;
  std::vector<std::unique_ptr<CdHunkEncoder>> encoders_;  // one per thread
  std::array<uint8_t, kHunkFrames * kFrameDataBytes> frameData_{};
  std::vector<std::array<uint8_t, 24>> metadataDigests_;  // tag and SHA-1 of each item
  Sha1 rawSha1_;  // of the logical data, hunk by hunk in order
  // The first hunk with each content; equal SHA-256 is taken as equal bytes
  // (a collision would fail the caller's read-back check, not pass unseen).
  std::unordered_map<HunkKey, uint64_t, HunkKeyHash> firstWithBytes_;
};

}  // namespace

Status writeCdChd(const std::string& path, std::span<const CdTrackImage> tracks, unsigned threads,
                  platform::FileSystem& fs) {
  if (threads == 0) threads = parallel::coreCount();
  Result<platform::File> file = fs.createNew(path, kChdFileMode);
  if (!file.ok()) return file.status();
  Writer writer(tracks, threads);
  if (Status s = writer.write(*file); !s.ok()) return s;
  // The run flushes the file before it reads it back.
  file->startWriteBack();
  return file->close();
}

}  // namespace patcher::chd
