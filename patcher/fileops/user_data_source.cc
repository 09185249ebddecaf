#include "patcher/fileops/user_data_source.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "patcher/sector/sector_codec.h"

namespace patcher::fileops {
namespace {

constexpr int64_t kRawSize = static_cast<int64_t>(sector::kRawSectorSize);
constexpr int64_t kUserSize = static_cast<int64_t>(sector::kUserDataSize);

// User data is read a block of sectors at a time: one system read per
// block, not per sector.
constexpr int64_t kUserSectorsPerRead = 512;  // 1 MiB of user data

class UserDataSource final : public SizedTrackSource {
 public:
  UserDataSource(platform::File file, int64_t length)
      : SizedTrackSource(length), file_(std::move(file)) {}

  Status readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0) return file_.readAt(buffer, offset);
    if (!holds(offset, buffer.size())) return eofError();
    int64_t at = offset;  // next track byte wanted
    size_t done = 0;
    while (done < buffer.size()) {
      const int64_t firstLba = at / kRawSize;
      const int64_t within = at % kRawSize;
      const int64_t wanted = static_cast<int64_t>(buffer.size() - done);
      const int64_t sectors =
          std::min(kUserSectorsPerRead, (within + wanted + kRawSize - 1) / kRawSize);
      userData_.resize(static_cast<size_t>(sectors * kUserSize));
      if (Status s = file_.readAt(userData_, firstLba * kUserSize); !s.ok()) return s;
      for (int64_t i = 0; i < sectors && done < buffer.size(); ++i) {
        const std::span<const uint8_t> data = std::span<const uint8_t>(userData_).subspan(
            static_cast<size_t>(i * kUserSize), sector::kUserDataSize);
        const int64_t from = i == 0 ? within : 0;
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(kRawSize - from, static_cast<int64_t>(buffer.size() - done)));
        if (from == 0 && n == sector::kRawSectorSize) {
          // A whole sector is built straight into the caller's buffer.
          sector::buildMode1Sector(firstLba + i, data,
                                   buffer.subspan(done).first<sector::kRawSectorSize>());
        } else {
          sector::buildMode1Sector(firstLba + i, data, partial_);
          std::memcpy(buffer.data() + done, partial_.data() + from, n);
        }
        done += n;
        at += static_cast<int64_t>(n);
      }
    }
    return Status();
  }

 private:
  platform::File file_;
  std::vector<uint8_t> userData_;  // a block of sectors' user data as the file holds it
  std::array<uint8_t, sector::kRawSectorSize> partial_{};  // a sector of which part is wanted
};

}  // namespace

std::unique_ptr<TrackSource> openUserDataSource(platform::File file, int64_t length) {
  return std::make_unique<UserDataSource>(std::move(file), length);
}

}  // namespace patcher::fileops
