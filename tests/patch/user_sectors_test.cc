/*
 * Checks readUserSectors against user data that the tests cut out or generate themselves, and
 * against the exact text of its errors. The fixture writes a four-sector track of seeded random
 * bytes and opens it before each test. One table runs good and bad sector runs over that file, and
 * a separate test asks for a buffer too large to allocate. The last test leaves the fixture's
 * track alone and reads back sectors made by buildMode1Sector, so the position of the user data is
 * also checked against the codec.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <string>

#include "patcher/platform/file.h"
#include "patcher/patch/user_sectors.h"
#include "patcher/sector/sector_codec.h"
#include "tests/support/temp_dir.h"

// Sanitizer builds: AddressSanitizer aborts on a failed allocation unless told
// to return null, as a normal build's allocator does for the buffer request.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace patcher::patch {
using sector::buildMode1Sector;
using sector::kRawSectorSize;
using sector::kUserDataSize;
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kFileSectors = 4;

// A track of random bytes: no sector has a valid sync, header or EDC, which
// extraction must not care about.
class UserSectors : public ::testing::Test {
 protected:
  // A fixed seed gives the same track on each run, so a failure can be repeated. A failed ASSERT
  // in here keeps the test body from running with an unopened file_.
  void SetUp() override {
    std::mt19937 random(7);
    track_.resize(kFileSectors * kRawSectorSize);
    for (char& c : track_) c = static_cast<char>(random());
    path_ = dir_.file("Track 1.bin");
    patcher::test_support::writeFile(path_, track_);
    auto file = platform::File::openRead(path_);
    ASSERT_TRUE(file.ok()) << file.status().message();
    file_ = std::move(file.value());
  }

  // The user data of the sectors straight from the file's bytes.
  std::vector<uint8_t> expectedUserData(int64_t first, int64_t count) const {
    std::vector<uint8_t> data;
    for (int64_t lba = first; lba < first + count; ++lba) {
      // Skips the 16 bytes of sync and header. For LBA 1 the user data starts at 2352 + 16 = 2368.
      const size_t start = static_cast<size_t>(lba) * kRawSectorSize + 16;
      data.insert(data.end(), track_.begin() + static_cast<ptrdiff_t>(start),
                  track_.begin() + static_cast<ptrdiff_t>(start + kUserDataSize));
    }
    return data;
  }

  // Members are destroyed in reverse order, so file_ goes before dir_ and the file object does not
  // outlive the folder it was opened in.
  patcher::test_support::TempDir dir_;
  std::string track_;
  std::string path_;
  platform::File file_;
};

// The extreme cases guard the offset arithmetic. kMax / 2352 sectors take kMax - 1519 bytes, so
// that first LBA still has a valid offset, but the sector after it would start past kMax; the
// answer must be EOF, not an overflow. A negative first LBA is refused even when no sectors are
// asked for, while an empty run past the end succeeds.
TEST_F(UserSectors, ReadsRunsAndRefusesBadOnes) {
  const std::string negativeOffset = "readat " + path_ + ": negative offset";
  const std::string tooLarge = "sector count " + std::to_string(kMax) + " is too large";
  const struct {
    const char* name;
    int64_t first;
    int64_t count;
    std::string error;  // empty: succeeds with the run's user data
  } cases[] = {
      {"no sectors", 0, 0, ""},
      {"no sectors past the end", 10, 0, ""},
      {"first sector only", 0, 1, ""},
      {"adjacent sectors joined", 1, 2, ""},
      {"run ending at end of file", 1, 3, ""},
      {"whole file", 0, kFileSectors, ""},
      {"one sector past end of file", 1, 4, "EOF"},
      {"starting at end of file", kFileSectors, 1, "EOF"},
      {"negative first LBA", -1, 1, negativeOffset},
      {"negative first LBA, no sectors", -1, 0, negativeOffset},
      {"most negative first LBA", kMin, 1, negativeOffset},
      {"negative count", 0, -1, "invalid sector count -1"},
      {"byte count overflows", 0, kMax, tooLarge},
      {"run beyond any file offset", kMax / 2352, 2, "EOF"},
      {"first LBA beyond any file offset", kMax, 1, "EOF"},
      {"first LBA beyond any file offset, no sectors", kMax, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = readUserSectors(file_, c.first, c.count);
    if (c.error.empty()) {
      ASSERT_TRUE(data.ok()) << data.status().message();
      EXPECT_EQ(data.value(),
                c.count > 0 ? expectedUserData(c.first, c.count) : std::vector<uint8_t>{});
    } else {
      ASSERT_FALSE(data.ok());
      EXPECT_EQ(data.status().message(), c.error);
    }
  }
}

TEST_F(UserSectors, RefusesCountWhoseBufferCannotBeAllocated) {
  // The largest count whose raw byte size still fits in int64_t. It passes the overflow check that
  // kMax fails in the table above, so the allocation itself has to fail and be reported.
  const int64_t count = kMax / 2352;
  auto data = readUserSectors(file_, 0, count);
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.status().message(), "cannot allocate " + std::to_string(count * 2352) +
                                         " bytes for " + std::to_string(count) + " sectors");
}

TEST_F(UserSectors, ReturnsUserDataOfBuiltSectors) {
  std::mt19937 random(8);
  std::vector<uint8_t> userData(3 * kUserDataSize);
  for (uint8_t& b : userData) b = static_cast<uint8_t>(random());
  std::string track;
  for (int64_t lba = 0; lba < 3; ++lba) {
    std::array<uint8_t, kRawSectorSize> sector;
    buildMode1Sector(lba, std::span(userData).subspan(lba * kUserDataSize, kUserDataSize), sector);
    track.append(sector.begin(), sector.end());
  }
  const std::string path = dir_.file("built.bin");
  patcher::test_support::writeFile(path, track);
  auto file = platform::File::openRead(path);
  ASSERT_TRUE(file.ok()) << file.status().message();

  auto data = readUserSectors(file.value(), 0, 3);
  ASSERT_TRUE(data.ok()) << data.status().message();
  EXPECT_EQ(data.value(), userData);
}

}  // namespace
}  // namespace patcher::patch
