#include "patcher/fileops/subchannel_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "patcher/sector/sector_codec.h"

namespace patcher::fileops {
namespace {

constexpr int64_t kSectorSize = static_cast<int64_t>(sector::kRawSectorSize);
static_assert(kSectorWithSubchannelSize == kSectorSize + kSubchannelBytes);

// Whole sectors are read a block at a time and their 2352-byte parts handed
// out, so a track costs one system read per block, not one per sector.
constexpr int64_t kStoredSectorsPerRead = 428;  // about 1 MiB

class SubchannelSource final : public SizedTrackSource {
 public:
  SubchannelSource(std::unique_ptr<TrackSource> stored, int64_t begin, int64_t length)
      : SizedTrackSource(length), stored_(std::move(stored)), begin_(begin) {}

  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0) return stored_->readAt(buffer, offset);
    if (!holds(offset, buffer.size())) return eofError();
    int64_t view = begin_ + offset;  // next byte wanted, in the 2352-byte view
    size_t done = 0;
    while (done < buffer.size()) {
      const int64_t firstSector = view / kSectorSize;
      const int64_t within = view % kSectorSize;
      const int64_t wanted = static_cast<int64_t>(buffer.size() - done);
      const int64_t sectors =
          std::min(kStoredSectorsPerRead, (within + wanted + kSectorSize - 1) / kSectorSize);
      // The last sector's subchannel is not needed: the read stops at its
      // 2352 bytes, so a file cut right after a sector's main data still reads.
      const size_t fileBytes =
          static_cast<size_t>((sectors - 1) * kSectorWithSubchannelSize + kSectorSize);
      block_.resize(fileBytes);
      if (Status s = stored_->readAt(block_, firstSector * kSectorWithSubchannelSize); !s.ok()) {
        return s;
      }
      for (int64_t i = 0; i < sectors && done < buffer.size(); ++i) {
        const int64_t from = i == 0 ? within : 0;
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(kSectorSize - from, static_cast<int64_t>(buffer.size() - done)));
        std::memcpy(buffer.data() + done, block_.data() + i * kSectorWithSubchannelSize + from, n);
        done += n;
        view += static_cast<int64_t>(n);
      }
    }
    return Status();
  }

 private:
  std::unique_ptr<TrackSource> stored_;  // the sectors as stored, subchannel and all
  int64_t begin_;                        // the track's first byte in the 2352-byte view
  std::vector<uint8_t> block_;           // whole sectors as the file holds them
};

}  // namespace

std::unique_ptr<TrackSource> openSubchannelSource(std::unique_ptr<TrackSource> stored,
                                                  int64_t begin, int64_t length) {
  return std::make_unique<SubchannelSource>(std::move(stored), begin, length);
}

}  // namespace patcher::fileops
