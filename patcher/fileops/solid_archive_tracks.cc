#include "patcher/fileops/solid_archive_tracks.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "patcher/archive/archive_reader.h"
#include "patcher/archive/lzma2_blocks.h"
#include "patcher/archive/seven_zip_layout.h"
#include "patcher/parallel/worker_pool.h"
#include "patcher/xz/block_header.h"
#include "patcher/platform/paths.h"

namespace patcher::fileops {
namespace {

const std::vector<uint8_t> kLzma2Method = {0x21};
constexpr size_t kLzma2PropertiesSize = 1;
constexpr size_t kPackedPiece = size_t{1} << 20;   // read from the archive at a time
constexpr size_t kDecodedPiece = size_t{1} << 20;  // decoded before it is written
// zlib's CRC combination takes a length of type long, 32 bits on Windows.
constexpr uint64_t kCrcSegment = uint64_t{1} << 30;
// What ends a block's chunks for a decoder that sees that block alone.
constexpr uint8_t kLzma2EndOfStream = 0x00;

// The CRC-32 of a stretch of one member's bytes.
struct CrcSegment {
  size_t member;  // index into Plan::members
  uint32_t crc;
  uint64_t length;
};

// Whether libarchive lists exactly `members` (names, sizes, order) for the
// archive open as `archive`, read through that same opening.
bool listedAlike(const std::string& path, platform::File& archive, int64_t size,
                 const std::vector<archive::SevenZipMember>& members) {
  const archive::InputOpener sameOpening = [&]() -> Result<std::unique_ptr<archive::ArchiveInput>> {
    return std::unique_ptr<archive::ArchiveInput>(
        std::make_unique<archive::OpenFileInput>(archive, size));
  };
  Result<std::vector<archive::Member>> listed = archive::listMembers(path, sameOpening);
  if (!listed.ok() || listed->size() != members.size()) return false;
  for (size_t i = 0; i < members.size(); ++i) {
    const archive::Member& theirs = (*listed)[i];
    if (theirs.encrypted || theirs.name != members[i].name || theirs.size < 0 ||
        static_cast<uint64_t>(theirs.size) != members[i].size) {
      return false;
    }
  }
  return true;
}

}  // namespace

struct SolidArchiveTracks::Plan {
  // A byte range [begin, end) of the folder's unpacked stream.
  struct Span {
    uint64_t begin = 0;
    uint64_t end = 0;
    // The part of [at, at + size) inside it, as an offset from `at` and a size.
    std::pair<uint64_t, uint64_t> within(uint64_t at, uint64_t size) const {
      const uint64_t first = std::max(begin, at);
      const uint64_t last = std::min(end, at + size);
      return first < last ? std::pair{first - at, last - first}
                          : std::pair{uint64_t{0}, uint64_t{0}};
    }
  };
  platform::File archive;  // open from the plan on
  struct Track {
    platform::File* copy;
    Span folderBytes;  // where its bytes lie in the folder's unpacked stream
  };
  std::vector<std::optional<Track>> tracks;  // by the plan's index; empty: not written here
  struct Member {
    Span folderBytes;
    uint32_t crc;
  };
  std::vector<Member> members;              // those that hold a track, each once
  std::vector<archive::Lzma2Block> blocks;  // only those that hold a member's bytes
  uint64_t dictionaryBytes = 0;             // what each decoder holds
};

SolidArchiveTracks::SolidArchiveTracks(std::unique_ptr<Plan> plan) : plan_(std::move(plan)) {}
SolidArchiveTracks::~SolidArchiveTracks() = default;

bool SolidArchiveTracks::writes(size_t index) const {
  return index < plan_->tracks.size() && plan_->tracks[index].has_value();
}

int64_t SolidArchiveTracks::trackBytes() const {
  uint64_t total = 0;
  for (const std::optional<Plan::Track>& track : plan_->tracks) {
    if (track) total += track->folderBytes.end - track->folderBytes.begin;
  }
  return static_cast<int64_t>(total);
}

std::unique_ptr<SolidArchiveTracks> SolidArchiveTracks::plan(std::span<const TrackToCopy> tracks,
                                                             platform::FileSystem& fs) {
  using Kind = TrackLocation::Kind;
  const auto eligible = [](const TrackToCopy& track) {
    const TrackLocation& location = track.location;
    return track.copy != nullptr && location.member &&
           (location.kind == Kind::kWholeFile || location.kind == Kind::kFileRange) &&
           paths::hasExtension(location.path, {".7z"});
  };
  const auto first = std::find_if(tracks.begin(), tracks.end(), eligible);
  if (first == tracks.end()) return nullptr;
  const std::string& path = first->location.path;

  auto plan = std::make_unique<Plan>();
  Result<platform::File> file = fs.openRead(path);
  if (!file.ok()) return nullptr;
  plan->archive = std::move(file).value();
  Result<platform::FileInfo> info = plan->archive.info();
  if (!info.ok()) return nullptr;
  archive::OpenFileInput input(plan->archive, info->size);
  Result<archive::SevenZipLayout> layout = archive::readSevenZipLayout(input);
  if (!layout.ok()) return nullptr;
  // The members must be libarchive's, one for one, since tracks are found
  // by libarchive's numbering.
  if (!listedAlike(path, plan->archive, info->size, layout->members)) return nullptr;

  int folder = -1;
  plan->tracks.resize(tracks.size());
  for (size_t t = 0; t < tracks.size(); ++t) {
    const TrackLocation& location = tracks[t].location;
    if (!eligible(tracks[t]) || location.path != path) continue;
    const int entry = location.member->entry;
    if (entry < 0 || static_cast<size_t>(entry) >= layout->members.size()) return nullptr;
    const archive::SevenZipMember& member = layout->members[static_cast<size_t>(entry)];
    if (member.name != location.member->name || member.folder < 0 || !member.crc) return nullptr;
    if (folder >= 0 && member.folder != folder) return nullptr;
    folder = member.folder;
    uint64_t begin = 0;
    uint64_t size = member.size;
    if (location.kind == Kind::kFileRange) {
      if (location.offset < 0 || location.length < 0 ||
          static_cast<uint64_t>(location.offset) > member.size ||
          static_cast<uint64_t>(location.length) > member.size - location.offset) {
        return nullptr;
      }
      begin = static_cast<uint64_t>(location.offset);
      size = static_cast<uint64_t>(location.length);
    }
    const Plan::Span memberBytes{member.offset, member.offset + member.size};
    plan->tracks[t] =
        Plan::Track{tracks[t].copy, {memberBytes.begin + begin, memberBytes.begin + begin + size}};
    const bool known = std::any_of(
        plan->members.begin(), plan->members.end(),
        [&](const Plan::Member& m) { return m.folderBytes.begin == memberBytes.begin; });
    if (!known) plan->members.push_back({memberBytes, *member.crc});
  }
  if (folder < 0) return nullptr;

  const archive::SevenZipFolder& chosen = layout->folders[static_cast<size_t>(folder)];
  if (chosen.coders.size() != 1 || chosen.packStreams != 1) return nullptr;
  const archive::SevenZipCoder& coder = chosen.coders[0];
  if (coder.method != kLzma2Method || coder.inStreams != 1 || coder.outStreams != 1 ||
      coder.properties.size() != kLzma2PropertiesSize) {
    return nullptr;
  }
  if (coder.properties[0] > xz::kMaxDictSizeProperty) return nullptr;
  const uint64_t dictionary = xz::dictSizeFromProperty(coder.properties[0]);
  Result<std::vector<archive::Lzma2Block>> blocks =
      archive::lzma2Blocks(input, chosen.packOffset, chosen.packSize, chosen.unpackSize);
  if (!blocks.ok()) return nullptr;
  for (const archive::Lzma2Block& block : *blocks) {
    const bool needed =
        std::any_of(plan->members.begin(), plan->members.end(), [&](const Plan::Member& m) {
          return m.folderBytes.within(block.unpackOffset, block.unpackSize).second > 0;
        });
    if (!needed) continue;
    plan->blocks.push_back(block);
    // No block refers further back than its own start: a larger dictionary
    // would only be memory.
    plan->dictionaryBytes =
        std::max(plan->dictionaryBytes,
                 std::min(dictionary, std::max<uint64_t>(block.unpackSize, LZMA_DICT_SIZE_MIN)));
  }
  if (plan->blocks.empty()) return nullptr;
  return std::unique_ptr<SolidArchiveTracks>(new SolidArchiveTracks(std::move(plan)));
}

namespace {

// One block's decode, on whichever thread takes it.
class BlockDecode {
 public:
  BlockDecode(SolidArchiveTracks::Plan& plan, const archive::Lzma2Block& block, std::mutex& io,
              const std::atomic<bool>& stop, progress::ProgressObserver* progress)
      : plan_(plan), block_(block), io_(io), stop_(stop), progress_(progress) {}

  // Ok with the block decoded whole, or with `dataFault` set (or `stop`
  // seen: the block is then not whole); errors: the file system's.
  Status run(bool& dataFault, bool& whole, std::vector<CrcSegment>& crcs) {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) return dataFailure(dataFault);
    options.dict_size = static_cast<uint32_t>(plan_.dictionaryBytes);
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
      lzma_end(&stream);
      return dataFailure(dataFault);
    }
    Status done = decodeAll(stream, dataFault, whole, crcs);
    lzma_end(&stream);
    return done;
  }

 private:
  Status dataFailure(bool& dataFault) {
    dataFault = true;
    return Status();
  }

  Status decodeAll(lzma_stream& stream, bool& dataFault, bool& whole,
                   std::vector<CrcSegment>& crcs) {
    std::unique_ptr<uint8_t[]> packed(new uint8_t[kPackedPiece]);
    std::unique_ptr<uint8_t[]> decoded(new uint8_t[kDecodedPiece]);
    int64_t packedRead = 0;     // of the block's chunks, handed to the decoder
    bool endGiven = false;      // the end marker handed over after them
    uint64_t decodedBytes = 0;  // of the block, written
    stream.next_out = decoded.get();
    stream.avail_out = kDecodedPiece;
    for (;;) {
      if (stop_.load()) return Status();
      if (stream.avail_in == 0 && packedRead < block_.packSize) {
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(kPackedPiece), block_.packSize - packedRead));
        Status read;
        {
          std::lock_guard lock(io_);
          read = plan_.archive.readAt(std::span<uint8_t>(packed.get(), n),
                                      block_.packOffset + packedRead);
        }
        if (read.kind() == ErrorKind::kEndOfFile) return dataFailure(dataFault);
        if (!read.ok()) return read;
        packedRead += static_cast<int64_t>(n);
        stream.next_in = packed.get();
        stream.avail_in = n;
      } else if (stream.avail_in == 0 && !endGiven) {
        packed[0] = kLzma2EndOfStream;
        endGiven = true;
        stream.next_in = packed.get();
        stream.avail_in = 1;
      }
      const lzma_ret ret = lzma_code(&stream, LZMA_RUN);
      const size_t produced = kDecodedPiece - stream.avail_out;
      const bool ended = ret == LZMA_STREAM_END;
      if (!ended && ret != LZMA_OK) return dataFailure(dataFault);
      if (produced == kDecodedPiece || (ended && produced > 0)) {
        if (decodedBytes + produced > block_.unpackSize) return dataFailure(dataFault);
        if (Status s = use(std::span<const uint8_t>(decoded.get(), produced),
                           block_.unpackOffset + decodedBytes, crcs);
            !s.ok()) {
          return s;
        }
        decodedBytes += produced;
        stream.next_out = decoded.get();
        stream.avail_out = kDecodedPiece;
      }
      if (ended) {
        if (decodedBytes != block_.unpackSize || stream.avail_in != 0 || !endGiven) {
          return dataFailure(dataFault);
        }
        whole = true;
        return Status();
      }
    }
  }

  // Decoded bytes at `at` in the folder's stream: into the copies of the
  // tracks they belong to, and into the CRCs of their members.
  Status use(std::span<const uint8_t> bytes, uint64_t at, std::vector<CrcSegment>& crcs) {
    int64_t written = 0;
    for (const std::optional<SolidArchiveTracks::Plan::Track>& track : plan_.tracks) {
      if (!track) continue;
      const auto [offset, size] = track->folderBytes.within(at, bytes.size());
      if (size == 0) continue;
      Status s;
      {
        std::lock_guard lock(io_);
        s = track->copy->writeAt(
            bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size)),
            static_cast<int64_t>(at + offset - track->folderBytes.begin));
      }
      if (!s.ok()) return s;
      written += static_cast<int64_t>(size);
    }
    for (size_t m = 0; m < plan_.members.size(); ++m) {
      const auto [offset, size] = plan_.members[m].folderBytes.within(at, bytes.size());
      if (size == 0) continue;
      if (crcs.empty() || crcs.back().member != m || crcs.back().length + size > kCrcSegment) {
        crcs.push_back({m, static_cast<uint32_t>(crc32(0L, Z_NULL, 0)), 0});
      }
      CrcSegment& segment = crcs.back();
      segment.crc =
          static_cast<uint32_t>(crc32(segment.crc, bytes.data() + offset, static_cast<uInt>(size)));
      segment.length += size;
    }
    if (progress_ != nullptr && written > 0) progress_->advance(written);
    return Status();
  }

  SolidArchiveTracks::Plan& plan_;
  const archive::Lzma2Block& block_;
  std::mutex& io_;  // every file operation, so that any file system serves several threads
  const std::atomic<bool>& stop_;
  progress::ProgressObserver* progress_;
};

}  // namespace

Result<bool> SolidArchiveTracks::decode(progress::ProgressObserver* progress) {
  Plan& plan = *plan_;
  const size_t count = plan.blocks.size();
  const uint64_t byBudget =
      std::max<uint64_t>(1, static_cast<uint64_t>(kDictionaryBudget) / plan.dictionaryBytes);
  const unsigned decoders = static_cast<unsigned>(
      std::min<uint64_t>({parallel::coreCount(), byBudget, static_cast<uint64_t>(count)}));

  std::mutex io;
  std::atomic<bool> stop{false};
  // Per block; each written by the one thread that decodes it.
  std::vector<char> dataFault(count, 0);
  std::vector<char> whole(count, 0);
  std::vector<std::vector<CrcSegment>> crcs(count);
  Status failed;
  {
    // The owner decodes too, so one thread fewer is started.
    parallel::WorkerPool pool(decoders - 1);
    pool.start(count, [&](size_t b, unsigned) -> Status {
      bool fault = false;
      bool complete = false;
      Status s =
          BlockDecode(plan, plan.blocks[b], io, stop, progress).run(fault, complete, crcs[b]);
      dataFault[b] = fault;
      whole[b] = complete;
      if (!s.ok() || fault) stop.store(true);
      return s;
    });
    failed = pool.finish();
  }
  if (!failed.ok()) return failed;

  bool good = std::all_of(whole.begin(), whole.end(), [](char w) { return w != 0; });
  for (size_t m = 0; m < plan.members.size() && good; ++m) {
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t length = 0;
    for (const std::vector<CrcSegment>& segments : crcs) {
      for (const CrcSegment& segment : segments) {
        if (segment.member != m) continue;
        crc = crc32_combine(crc, segment.crc, static_cast<z_off_t>(segment.length));
        length += segment.length;
      }
    }
    const Plan::Span& bytes = plan.members[m].folderBytes;
    good = length == bytes.end - bytes.begin && static_cast<uint32_t>(crc) == plan.members[m].crc;
  }
  if (good) return true;
  // Nothing of a decode that was not right stays in the copies.
  for (const std::optional<Plan::Track>& track : plan.tracks) {
    if (!track) continue;
    if (Status s = track->copy->setSize(0); !s.ok()) return s;
  }
  return false;
}

}  // namespace patcher::fileops
