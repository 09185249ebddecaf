// Extracting the user data of a run of raw sectors, as the base data that
// the delta streams are applied to.
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "patcher/patch/user_sectors.h"
#include "patcher/sector/sector_codec.h"

namespace patcher::patch {
namespace {

using sector::kRawSectorSize;
using sector::kUserDataSize;
namespace mode1 = sector::mode1;

constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kRawSize = static_cast<int64_t>(kRawSectorSize);

using ReadAt = std::function<Status(std::span<uint8_t>, int64_t)>;

Result<std::vector<uint8_t>> readUserSectorsWith(const ReadAt& readAt, int64_t firstLBA,
                                                 int64_t sectorCount) {
  if (sectorCount < 0) {
    return Status::error("invalid sector count " + std::to_string(sectorCount));
  }
  // The count comes from the patch unchecked: refuse byte counts that do not fit.
  if (sectorCount > kMaxInt64 / kRawSize ||
      static_cast<uint64_t>(sectorCount) > std::numeric_limits<size_t>::max() / kRawSectorSize) {
    return Status::error("sector count " + std::to_string(sectorCount) + " is too large");
  }
  const size_t count = static_cast<size_t>(sectorCount);
  const int64_t offset = sector::sectorOffset(firstLBA);
  const int64_t rawBytes = sectorCount * kRawSize;
  // A run that would end past the largest possible offset ends past every file.
  if (offset >= 0 && rawBytes > kMaxInt64 - offset) return eofError();

  auto cannotAllocate = [&](size_t bytes) {
    return Status::error("cannot allocate " + std::to_string(bytes) + " bytes for " +
                         std::to_string(sectorCount) + " sectors");
  };

  // Left uninitialised: a hostile count then costs address space, not memory,
  // until the read has shown that the file really holds that many sectors.
  std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[count * kRawSectorSize]);
  if (!raw) return cannotAllocate(count * kRawSectorSize);
  if (Status read = readAt({raw.get(), count * kRawSectorSize}, offset); !read.ok()) {
    return read;
  }

  std::vector<uint8_t> userData;
  try {
    userData.resize(count * kUserDataSize);
  } catch (const std::bad_alloc&) {
    return cannotAllocate(count * kUserDataSize);
  }
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(userData.data() + i * kUserDataSize,
                raw.get() + i * kRawSectorSize + mode1::kUserData.offset, kUserDataSize);
  }
  return userData;
}

}  // namespace

Result<std::vector<uint8_t>> readUserSectors(fileops::TrackSource& track, int64_t firstLBA,
                                             int64_t sectorCount) {
  return readUserSectorsWith(
      [&](std::span<uint8_t> buffer, int64_t offset) { return track.readAt(buffer, offset); },
      firstLBA, sectorCount);
}

Result<std::vector<uint8_t>> readUserSectors(platform::File& trackFile, int64_t firstLBA,
                                             int64_t sectorCount) {
  return readUserSectorsWith(
      [&](std::span<uint8_t> buffer, int64_t offset) { return trackFile.readAt(buffer, offset); },
      firstLBA, sectorCount);
}

}  // namespace patcher::patch
