/*
 * Opens a version 5 CHD of a CD and reads its tracks as plain sector bytes. The header is checked
 * first, then the metadata chain gives the track list, then the hunk map is loaded and checked
 * before any hunk is read. A track read turns an offset into a frame, the frame into a hunk, and
 * takes the hunk from a decoded batch. With worker threads a second batch is decoded ahead and
 * swapped in when reading moves on. Reads change these batches without a lock, so one ChdFile
 * serves one caller at a time.
 */
#include "patcher/chd/chd_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

#include "patcher/chd/big_endian.h"
#include "patcher/chd/chd_format.h"
#include "patcher/chd/crc16.h"
#include "patcher/parallel/worker_pool.h"
#include "patcher/chd/sha1.h"
#include "patcher/text/shown_name.h"

namespace patcher::chd {
namespace {

// Limits that no CD reaches: a disc of 100 minutes is 450,000 frames.
constexpr uint64_t kMaxFrames = 450000;
// 450,000 * 2448 = 1,101,600,000 bytes. As a hunk holds at least one frame, this also caps the
// hunk map at 450,000 entries, and with it what open() allocates for the map.
constexpr uint64_t kMaxLogicalBytes = kMaxFrames * kFrameBytes;
// Room for 428 whole frames (1,047,744 bytes). It bounds the buffers that batches and decoders
// allocate from a size read out of the file.
constexpr uint32_t kMaxHunkBytes = 1u << 20;
// Also ends the walk when the chain of entries loops back on itself.
constexpr size_t kMaxMetadataEntries = 1024;
constexpr size_t kMaxMetadataBytes = 1u << 16;

// Hunks decoded at once per thread: enough to keep the threads busy between
// batches, a few hundred KiB in all for the two batches.
constexpr size_t kBatchHunksPerThread = 8;

// Spells a tag's four bytes from the highest down, so 0x63646C7A gives "cdlz". One unprintable
// byte turns the whole name into hex, which keeps control characters out of error messages.
std::string codecName(uint32_t tag) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(tag >> shift);
    if (c < 0x20 || c > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(tag));
      return hex;
    }
    name += c;
  }
  return name;
}

// The header fields in host byte order, as far as they are used here. `fileBytes` is not stored in
// the header: it is the file's real size, against which offsets are checked.
struct V5Header {
  uint32_t compressors[4];
  uint64_t logicalBytes;
  uint64_t mapOffset;
  uint64_t metaOffset;
  uint32_t hunkBytes;
  uint32_t unitBytes;
  Sha1Digest rawSha1;
  Sha1Digest sha1;
  Sha1Digest parentSha1;
  uint64_t fileBytes;
};

Status chdError(const std::string& path, const std::string& cause) {
  return Status::error(text::shownName(path) + ": " + cause);
}
Status truncated(const std::string& path) { return chdError(path, "CHD file is truncated"); }

// Exactly `out` at `offset`, or "truncated" when the file is too short.
Status readRange(platform::File& file, uint64_t fileBytes, uint64_t offset,
                 std::span<uint8_t> out) {
  // Subtracts instead of adding `offset` and the size: offsets come from the file and may be near
  // 2^64, where a sum would wrap round and pass.
  if (offset > fileBytes || out.size() > fileBytes - offset) return truncated(file.path());
  return file.readAt(out, static_cast<int64_t>(offset));
}

// Checks in an order that gives the most fitting error: tag, version, header length, and only then
// the remaining fields, whose layout depends on the version.
Result<V5Header> readHeader(platform::File& file, uint64_t fileBytes) {
  const std::string& path = file.path();
  std::array<uint8_t, kHeaderBytes> bytes{};
  if (fileBytes < 16) return chdError(path, "not a CHD file");
  // The first 16 bytes hold the tag, length and version, so a short file of another kind is called
  // "not a CHD file" rather than truncated.
  if (Status s = file.readAt(std::span(bytes).first(16), 0); !s.ok()) return s;
  if (std::memcmp(bytes.data(), kTag.data(), kTag.size()) != 0) {
    return chdError(path, "not a CHD file");
  }
  const uint64_t version = loadBigEndian(std::span(bytes).subspan(header_field::kVersion, 4));
  if (version != kVersion) {
    return chdError(
        path, "CHD version " + std::to_string(version) + " is not supported (version 5 only)");
  }
  if (loadBigEndian(std::span(bytes).subspan(header_field::kLength, 4)) != kHeaderBytes) {
    return chdError(path, "CHD header is corrupt");
  }
  if (Status s = readRange(file, fileBytes, 0, bytes); !s.ok()) return s;

  V5Header header{};
  const std::span<const uint8_t> h(bytes);
  for (int i = 0; i < 4; ++i)
    header.compressors[i] =
        static_cast<uint32_t>(loadBigEndian(h.subspan(header_field::kCompressors + 4 * i, 4)));
  header.logicalBytes = loadBigEndian(h.subspan(header_field::kLogicalBytes, 8));
  header.mapOffset = loadBigEndian(h.subspan(header_field::kMapOffset, 8));
  header.metaOffset = loadBigEndian(h.subspan(header_field::kMetaOffset, 8));
  header.hunkBytes = static_cast<uint32_t>(loadBigEndian(h.subspan(header_field::kHunkBytes, 4)));
  header.unitBytes = static_cast<uint32_t>(loadBigEndian(h.subspan(header_field::kUnitBytes, 4)));
  std::copy_n(h.begin() + header_field::kRawSha1, 20, header.rawSha1.begin());
  std::copy_n(h.begin() + header_field::kSha1, 20, header.sha1.begin());
  std::copy_n(h.begin() + header_field::kParentSha1, 20, header.parentSha1.begin());
  header.fileBytes = fileBytes;

  // A digest that is not all zero names a parent file, from which hunks would have to be taken.
  if (header.parentSha1 != Sha1Digest{}) {
    return chdError(path,
                    "the CHD needs a parent CHD, which is not supported; "
                    "use a stand-alone CHD");
  }
  // Later code relies on this: hunkBytes is a divisor, CdHunkDecoder needs whole frames, and
  // readTrack() counts on no frame crossing a hunk boundary.
  if (header.unitBytes != kFrameBytes || header.hunkBytes == 0 ||
      header.hunkBytes % kFrameBytes != 0 || header.hunkBytes > kMaxHunkBytes) {
    return chdError(path, "CHD does not hold a CD image");
  }
  if (header.logicalBytes > kMaxLogicalBytes) return chdError(path, "CHD is too large for a CD");
  return header;
}

// A track's metadata text: "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:..."
// (CHT2 adds "PREGAP:n PGTYPE:t PGSUB:s POSTGAP:n").
bool parseTrack(std::string_view text, CdTrack& track) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // Keys and values are views into `text`, so they last no longer than the caller's buffer; the
  // track's type is copied for that reason. Of a repeated key the last value counts.
  std::map<std::string_view, std::string_view> fields;
  while (!text.empty()) {
    // Without a further space, find() returns npos and min() makes the rest of the text the last
    // item. Doubled spaces give empty items, which are skipped.
    const size_t end = std::min(text.find(' '), text.size());
    const std::string_view item = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (item.empty()) continue;
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) return false;
    fields[item.substr(0, colon)] = item.substr(colon + 1);
  }
  // Parses a decimal field from 0 to kMaxFrames. The digits must fill the whole value, so "12x"
  // fails, and so does "-1", which from_chars itself accepts. A missing optional field succeeds
  // and leaves `value` as it was.
  auto number = [&](std::string_view key, int64_t& value, bool required) {
    auto found = fields.find(key);
    if (found == fields.end()) return !required;
    const std::string_view digits = found->second;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() && value >= 0 &&
           value <= static_cast<int64_t>(kMaxFrames);
  };
  int64_t trackNumber = 0;
  if (!number("TRACK", trackNumber, true) || !number("FRAMES", track.frames, true) ||
      !number("PREGAP", track.pregap, false) || !fields.contains("TYPE")) {
    return false;
  }
  track.number = static_cast<int>(trackNumber);
  track.type = std::string(fields["TYPE"]);
  // A pregap type beginning with 'V' says that the pregap's frames are stored.
  const auto pregapType = fields.find("PGTYPE");
  // No pregap counts as stored, since nothing is missing. With PREGAP:150, PGTYPE:VAUDIO gives
  // true, while PGTYPE:AUDIO or no PGTYPE gives false.
  track.pregapStored = track.pregap == 0 ||
                       (pregapType != fields.end() && pregapType->second.starts_with("V"));
  return true;
}

// Follows the linked metadata entries from metaOffset until a next offset of 0, gathering tracks
// and digests in one pass. It then checks the digests and lays the tracks out on the disc's
// frames.
Result<std::vector<CdTrack>> readMetadata(platform::File& file, const V5Header& header) {
  const std::string& path = file.path();
  // The unit that the overall digest is made of: 4 tag bytes, then the 20 bytes of the data's
  // SHA-1. Comparing the arrays sorts by tag first, then by digest.
  struct Hashed {
    std::array<uint8_t, 24> tagAndDigest;
    bool operator<(const Hashed& other) const { return tagAndDigest < other.tagAndDigest; }
  };
  std::vector<Hashed> hashes;
  std::vector<CdTrack> tracks;
  uint64_t offset = header.metaOffset;
  for (size_t count = 0; offset != 0; ++count) {
    if (count == kMaxMetadataEntries) return chdError(path, "CHD metadata is corrupt");
    std::array<uint8_t, kMetadataEntryHeaderBytes> entry{};
    if (Status s = readRange(file, header.fileBytes, offset, entry); !s.ok()) return s;
    const uint32_t tag = static_cast<uint32_t>(loadBigEndian(std::span(entry).first(4)));
    const uint8_t flags = entry[4];
    // An entry header is a 4-byte tag, a flag byte, a 3-byte length and the 8-byte offset of the
    // next entry. The length can reach 16 MiB, hence the limit below.
    const size_t length = static_cast<size_t>(loadBigEndian(std::span(entry).subspan(5, 3)));
    const uint64_t next = loadBigEndian(std::span(entry).subspan(8, 8));
    const bool isTrack = tag == kTrackMetadata2 || tag == kTrackMetadata;
    // The limit applies just to entries whose data is loaded. Other entries are stepped over by
    // their header, whatever length they state.
    if (length > kMaxMetadataBytes && (isTrack || (flags & kMetadataChecksummed))) {
      return chdError(path, "CHD metadata is corrupt");
    }
    std::vector<uint8_t> data;
    if (isTrack || (flags & kMetadataChecksummed)) {
      data.resize(length);
      if (Status s = readRange(file, header.fileBytes, offset + kMetadataEntryHeaderBytes, data);
          !s.ok()) {
        return s;
      }
    }
    if (flags & kMetadataChecksummed) {
      Hashed hashed{};
      // The tag is hashed as its stored big-endian bytes, not as the host integer `tag`.
      std::copy_n(entry.begin(), 4, hashed.tagAndDigest.begin());
      const Sha1Digest digest = sha1(data);
      std::copy(digest.begin(), digest.end(), hashed.tagAndDigest.begin() + 4);
      hashes.push_back(hashed);
    }
    if (isTrack) {
      CdTrack track;
      if (!parseTrack(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                      track)) {
        return chdError(path, "CHD metadata is corrupt");
      }
      tracks.push_back(track);
    }
    offset = next;
  }

  // The header's digest covers the raw data's digest and every checksummed
  // metadata item (its tag and SHA-1), in sorted order. Uncompressed files
  // carry no digests at all (both are zero), so nothing can be checked there.
  if (header.sha1 != Sha1Digest{} || header.rawSha1 != Sha1Digest{}) {
    // Sorting makes the digest independent of the order in which the entries are chained in the
    // file.
    std::sort(hashes.begin(), hashes.end());
    Sha1 overall;
    overall.update(header.rawSha1);
    for (const Hashed& hashed : hashes) overall.update(hashed.tagAndDigest);
    if (overall.finish() != header.sha1) return chdError(path, "CHD metadata is corrupt");
  }

  if (tracks.empty()) return chdError(path, "CHD is not a CD image (it holds no CD track list)");
  // Entries may be chained in any order. After sorting, the numbers must run 1, 2, 3 and so on: 1,
  // 2, 2 fails at the third track, and a gap or a track 0 fails too.
  std::sort(tracks.begin(), tracks.end(),
            [](const CdTrack& a, const CdTrack& b) { return a.number < b.number; });
  int64_t frame = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].number != static_cast<int>(i) + 1)
      return chdError(path, "CHD metadata is corrupt");
    tracks[i].firstFrame = frame;
    // Rounds the track's length up to whole padding units, as the next track begins on such a
    // boundary. If the unit is 4 frames, a track of 1001 frames moves the next one on by 1004.
    frame += (tracks[i].frames + kTrackPaddingFrames - 1) / kTrackPaddingFrames *
             kTrackPaddingFrames;
    const int64_t lastFrame = tracks[i].firstFrame + tracks[i].frames;
    // Guarantees that a track's frames lie within the hunk map. The padding is left out of the
    // check, so the file may end right after the last track's own frames.
    if (static_cast<uint64_t>(lastFrame) * kFrameBytes > header.logicalBytes) {
      return chdError(path, "CHD metadata is corrupt");
    }
  }
  return tracks;
}

Result<uint64_t> fileSize(const std::string& path, platform::FileSystem& fs) {
  Result<platform::FileInfo> info = fs.stat(path);
  if (!info.ok()) return info.status();
  return static_cast<uint64_t>(info->size);
}

// The open file, its size and its checked header: where every reading starts.
struct OpenedChd {
  platform::File file;
  uint64_t fileBytes;
  V5Header header;
};

// Shared by the track listing and the full opening, so that both accept and refuse the same
// headers.
Result<OpenedChd> openWithHeader(const std::string& path, platform::FileSystem& fs) {
  Result<platform::File> file = fs.openRead(path);
  if (!file.ok()) return file.status();
  Result<uint64_t> bytes = fileSize(path, fs);
  if (!bytes.ok()) return bytes.status();
  Result<V5Header> header = readHeader(*file, *bytes);
  if (!header.ok()) return header.status();
  return OpenedChd{std::move(file).value(), *bytes, *header};
}

}  // namespace

// Needs neither the hunk map nor the codecs, so it also lists the tracks of a CHD whose codecs
// open() refuses.
Result<std::vector<CdTrack>> readCdTrackList(const std::string& path, platform::FileSystem& fs) {
  Result<OpenedChd> opened = openWithHeader(path, fs);
  if (!opened.ok()) return opened.status();
  return readMetadata(opened->file, opened->header);
}

ChdFile::ChdFile(std::string path, platform::File file)
    : path_(std::move(path)), file_(std::move(file)) {}

ChdFile::~ChdFile() = default;

Status ChdFile::error(const std::string& cause) const { return chdError(path_, cause); }

// Builds the reader in steps: tracks, codecs, hunk map, then decoders and threads. An error
// returns before the pool exists, and dropping `chd` releases the rest.
Result<std::unique_ptr<ChdFile>> ChdFile::open(const std::string& path, platform::FileSystem& fs,
                                               unsigned threads) {
  Result<OpenedChd> opened = openWithHeader(path, fs);
  if (!opened.ok()) return opened.status();
  const V5Header& header = opened->header;
  const uint64_t fileBytes = opened->fileBytes;

  // Moves the file alone out of `opened`; `header` refers to another member and stays valid.
  std::unique_ptr<ChdFile> chd(new ChdFile(path, std::move(opened->file)));
  // The track list first: a CHD of something other than a CD (a hard disk's,
  // made by createraw or createhd) is named as such, not by its codecs.
  Result<std::vector<CdTrack>> tracks = readMetadata(chd->file_, header);
  if (!tracks.ok()) return tracks.status();
  chd->tracks_ = std::move(tracks).value();
  chd->hunkBytes_ = header.hunkBytes;
  chd->logicalBytes_ = header.logicalBytes;
  for (int i = 0; i < 4; ++i) {
    const uint32_t tag = header.compressors[i];
    // An empty slot leaves codecKnown_ false, so a map entry that names it is refused below.
    if (tag == 0) continue;
    if (tag == kCodecCdLzma) {
      chd->codecs_[i] = CdCodec::kLzma;
    } else if (tag == kCodecCdZlib) {
      // Without FLAC support in the build, cdfl falls through to the error here, at opening,
      // rather than failing in the middle of a read.
      chd->codecs_[i] = CdCodec::kZlib;
    } else if (tag == kCodecCdFlac && CdHunkDecoder::hasFlac()) {
      chd->codecs_[i] = CdCodec::kFlac;
    } else {
      return chd->error("CHD codec " + codecName(tag) + " is not supported");
    }
    chd->codecKnown_[i] = true;
  }

  // The hunk count is rounded up for a last hunk that is partly filled: 100 frames are 244,800
  // bytes, which at 19,584 bytes a hunk (8 frames) make 13 hunks, not 12.
  const MapShape shape{(header.logicalBytes + header.hunkBytes - 1) / header.hunkBytes,
                       header.hunkBytes, header.unitBytes};
  // An empty first slot marks an uncompressed file, whose map is a plain table of 4 bytes per
  // hunk.
  if (header.compressors[0] == 0) {
    std::vector<uint8_t> stored(shape.hunkCount * 4);
    if (Status s = readRange(chd->file_, fileBytes, header.mapOffset, stored); !s.ok()) return s;
    chd->map_ = decodeUncompressedMap(stored, shape);
  } else {
    std::array<uint8_t, kCompressedMapHeaderSize> mapHeader{};
    if (Status s = readRange(chd->file_, fileBytes, header.mapOffset, mapHeader); !s.ok()) return s;
    // The read above proved that the map header lies inside the file, so the subtraction in the
    // next check cannot wrap below zero.
    const uint64_t codedBytes = loadBigEndian(std::span(mapHeader).first(4));
    // Checked before it is allocated: the file must hold it.
    if (codedBytes > fileBytes - header.mapOffset - mapHeader.size()) return truncated(path);
    std::vector<uint8_t> coded(static_cast<size_t>(codedBytes));
    if (Status s = readRange(chd->file_, fileBytes, header.mapOffset + mapHeader.size(), coded);
        !s.ok()) {
      return s;
    }
    Result<std::vector<HunkEntry>> map = decodeCompressedMap(mapHeader, coded, shape);
    if (!map.ok()) return chd->error("CHD " + map.status().message());
    chd->map_ = std::move(map).value();
  }
  // Checks the map once, so that the read path can use an entry's codec, offset and length without
  // checking again. Copies and zero hunks take no bytes of their own from the file and pass.
  for (const HunkEntry& entry : chd->map_) {
    if (entry.kind == HunkKind::kParent) {
      return chd->error(
          "the CHD needs a parent CHD, which is not supported; use a stand-alone CHD");
    }
    if (entry.kind == HunkKind::kCodec && !chd->codecKnown_[entry.codec]) {
      return chd->error("CHD hunk map is corrupt");
    }
    if ((entry.kind == HunkKind::kCodec || entry.kind == HunkKind::kUncompressed) &&
        (entry.offset > fileBytes || entry.length > fileBytes - entry.offset)) {
      return truncated(path);
    }
  }

  if (threads == kOnePerCore) threads = parallel::coreCount();
  // Makes threads + 1 decoders. A decoder keeps state between hunks, so two threads must not share
  // one; startDecoding() picks it by the pool's thread index, and without a pool readHunk() uses
  // decoder 0.
  for (unsigned t = 0; t <= threads; ++t) {
    chd->decoders_.push_back(std::make_unique<CdHunkDecoder>(header.hunkBytes));
  }
  // Four threads give batches of 32 hunks; without threads a batch still holds 8.
  const size_t batchHunks = size_t{std::max(threads, 1u)} * kBatchHunksPerThread;
  chd->current_.hunks.resize(batchHunks);
  if (threads > 0) {
    chd->ahead_.hunks.resize(batchHunks);
    chd->pool_ = std::make_unique<parallel::WorkerPool>(threads);
  }
  return chd;
}

// Returns the hunk that really holds the content. In a copy entry `offset` is a hunk index, not a
// file position. Batches are keyed by the result, so copies of one hunk share a single decoded
// buffer.
uint64_t ChdFile::storedHunk(uint64_t index) const {
  // A copy names an earlier hunk, so following copies ends.
  while (map_[index].kind == HunkKind::kCopy) index = map_[index].offset;
  return index;
}

ChdFile::BatchHunk* ChdFile::Batch::find(uint64_t index) {
  // Stops at `count`, because the slots behind it may still hold hunks of an earlier, larger
  // batch. `index` must already have gone through storedHunk(), or a copy would not be found.
  for (size_t i = 0; i < count; ++i) {
    if (hunks[i].index == index) return &hunks[i];
  }
  return nullptr;
}

// Fills `batch` from logical hunk `first` on. The batch must not be in decoding, as its buffers
// are overwritten. A failed read is kept in the hunk's status and does not stop the others.
void ChdFile::readBatch(Batch& batch, uint64_t first) {
  batch.count = 0;
  uint64_t next = first;
  for (; next < map_.size() && batch.count < batch.hunks.size(); ++next) {
    const uint64_t index = storedHunk(next);
    // Repeated content takes no slot. With two slots and hunk 11 a copy of 10, reading from 10
    // stores hunks 10 and 12, and `end` becomes 13.
    if (batch.find(index) != nullptr) continue;
    BatchHunk& hunk = batch.hunks[batch.count++];
    hunk.index = index;
    hunk.bytes.resize(hunkBytes_);
    // The file is read here, on one thread; only the decoding is spread.
    const HunkEntry& entry = map_[index];
    if (entry.kind == HunkKind::kUncompressed) {
      hunk.status = file_.readAt(hunk.bytes, static_cast<int64_t>(entry.offset));
    } else if (entry.kind == HunkKind::kCodec) {
      hunk.stored.resize(entry.length);
      hunk.status = file_.readAt(hunk.stored, static_cast<int64_t>(entry.offset));
    } else {
      // Slots are reused, so a failure left from an earlier batch must be cleared even where
      // nothing is read.
      hunk.status = Status();
    }
  }
  // The first logical hunk not covered by this batch, where the batch ahead begins.
  batch.end = next;
}

// Returns while the pool is still at work. The tasks hold a reference to `batch`, so it must not
// be read, refilled or swapped before pool_->finish().
void ChdFile::startDecoding(Batch& batch) {
  // A hunk keeps its own fault: only a hunk that is read fails the read.
  pool_->start(batch.count, [this, &batch](size_t i, unsigned thread) {
    decodeHunk(batch.hunks[i], *decoders_[thread]);
    return Status();
  });
}

// Runs on several threads at once. It writes to its own hunk and decoder, and from the shared
// object it just reads the map and codec table, which do not change after open().
void ChdFile::decodeHunk(BatchHunk& hunk, CdHunkDecoder& decoder) const {
  if (!hunk.status.ok()) return;
  const HunkEntry& entry = map_[hunk.index];
  auto corrupt = [&](const std::string& cause) {
    return error("CHD hunk " + std::to_string(hunk.index) + " is corrupt: " + cause);
  };
  switch (entry.kind) {
    // Returns before the CRC check below, unlike the stored and compressed kinds.
    case HunkKind::kZeros: std::fill(hunk.bytes.begin(), hunk.bytes.end(), 0); return;
    case HunkKind::kUncompressed: break;
    case HunkKind::kCodec:
      if (Status s = decoder.decode(codecs_[entry.codec], hunk.stored, hunk.bytes); !s.ok()) {
        hunk.status = corrupt(s.message());
        return;
      }
      break;
    case HunkKind::kCopy:
    case HunkKind::kParent:
      hunk.status = corrupt("unresolved reference");  // resolved by storedHunk
      return;
  }
  // The CRC is taken over the decoded bytes, so it also catches a stream that decodes without
  // complaint to the wrong data.
  if (entry.hasCrc && crc16(hunk.bytes) != entry.crc) hunk.status = corrupt("CRC mismatch");
}

// Returns a view into `current_`, which holds until a later call needs a hunk outside that batch:
// the buffers are then swapped or refilled.
Result<std::span<const uint8_t>> ChdFile::readHunk(uint64_t index) {
  if (index >= map_.size()) return eofError();
  index = storedHunk(index);
  BatchHunk* found = current_.find(index);
  if (found == nullptr) {
    // The workers may still be writing to `ahead_`, so they must finish before it is searched or
    // swapped. The result can be dropped, because faults are kept in the hunks.
    if (aheadBusy_) {
      (void)pool_->finish();
      aheadBusy_ = false;
    }
    // The usual case in sequential reading: the hunk is already decoded, and the old current batch
    // becomes the buffer for the next one ahead. A jump elsewhere fills `current_` afresh.
    if (pool_ != nullptr && ahead_.find(index) != nullptr) {
      std::swap(current_, ahead_);
    } else {
      readBatch(current_, index);
      if (pool_ != nullptr) {
        startDecoding(current_);
        (void)pool_->finish();
      } else {
        for (size_t i = 0; i < current_.count; ++i) decodeHunk(current_.hunks[i], *decoders_[0]);
      }
    }
    // Cannot be null: the hunk was either found in the batch just swapped in or put in the first
    // slot by readBatch().
    found = current_.find(index);
    // The next batch is decoded while the caller uses this one.
    if (pool_ != nullptr && current_.end < map_.size()) {
      // Starts after the current batch is fully decoded, so the pool and its decoders are idle.
      // The file is read here on the caller's thread; just the decoding goes on after the return.
      readBatch(ahead_, current_.end);
      startDecoding(ahead_);
      aheadBusy_ = true;
    }
  }
  // A damaged hunk is reported when it is asked for itself, not when a neighbour in its batch is
  // read.
  if (!found->status.ok()) return found->status;
  return std::span<const uint8_t>(found->bytes);
}

// Offsets count the track's sector data alone, 2352 bytes a frame, without subcode. On an error
// from a hunk, the front of `out` may already be filled.
Status ChdFile::readTrack(const CdTrack& track, int64_t offset, std::span<uint8_t> out) {
  if (offset < 0) return fileError("readat", path_, "negative offset");
  // A range that runs past the track's end is refused as a whole; there are no short reads.
  if (offset > track.byteCount() || static_cast<int64_t>(out.size()) > track.byteCount() - offset) {
    return eofError();
  }
  size_t done = 0;
  while (done < out.size()) {
    const int64_t position = offset + static_cast<int64_t>(done);
    // For a track starting at frame 0, offset 5000 is byte 296 of frame 2, and that frame begins
    // at CHD byte 2 * 2448 = 4896.
    const int64_t frame = track.firstFrame + position / kFrameDataBytes;
    const size_t within = static_cast<size_t>(position % kFrameDataBytes);
    const uint64_t chdByte = static_cast<uint64_t>(frame) * kFrameBytes;
    Result<std::span<const uint8_t>> hunk = readHunk(chdByte / hunkBytes_);
    if (!hunk.ok()) return hunk.status();
    const uint8_t* frameData = hunk->data() + chdByte % hunkBytes_;
    // Copies at most to the end of the frame's data, as subcode follows it. Successive frames
    // mostly come from the same decoded hunk, so calling readHunk() for each costs little.
    const size_t count = std::min(out.size() - done, kFrameDataBytes - within);
    // The XOR with 1 swaps the bytes of each pair: 0 reads 1, 1 reads 0, 2 reads 3. It works on
    // the position within the frame, so a read may start or end in the middle of a sample.
    if (track.isAudio()) {
      // Stored as big-endian samples; a .bin holds them little-endian.
      for (size_t i = 0; i < count; ++i) out[done + i] = frameData[(within + i) ^ 1];
    } else {
      std::memcpy(out.data() + done, frameData + within, count);
    }
    done += count;
  }
  return Status();
}

}  // namespace patcher::chd
