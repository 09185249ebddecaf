// The carry-less folding path of CRC-64 against the table path: the two must
// agree on every length around the folding steps, at every alignment, and
// when continuing from an earlier value.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "patcher/xz/crc64.h"

namespace patcher::xz {
namespace {

TEST(XzCrc64, CheckValueOfDigits) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(detail::crc64Table(digits, 0), 0x995DC9BBDF1939FAull);
  EXPECT_EQ(detail::crc64Folded(digits, 0), 0x995DC9BBDF1939FAull);
  EXPECT_EQ(crc64(digits), 0x995DC9BBDF1939FAull);
}

class XzCrc64Folding : public ::testing::Test {
 protected:
  static constexpr size_t kLargest = (size_t{1} << 20) + 4095;

  void SetUp() override {
    if (!detail::crc64FoldingAvailable()) GTEST_SKIP() << "no carry-less multiply on this CPU";
    std::mt19937_64 rng(7);
    // Room for the largest case at any start alignment past a 16-byte boundary.
    storage_.resize(15 + 15 + kLargest);
    for (auto& b : storage_) b = static_cast<uint8_t>(rng());
    base_ = storage_.data() + (16 - reinterpret_cast<uintptr_t>(storage_.data()) % 16) % 16;
  }

  // Both paths on `size` bytes starting `align` bytes past a 16-byte boundary.
  void expectAgreement(size_t size, size_t align, uint64_t previous) {
    const std::span<const uint8_t> data(base_ + align, size);
    const uint64_t expected = detail::crc64Table(data, previous);
    ASSERT_EQ(detail::crc64Folded(data, previous), expected)
        << "size " << size << " align " << align << " previous " << previous;
    ASSERT_EQ(crc64(data, previous), expected) << "size " << size << " align " << align;
  }

  std::vector<uint8_t> storage_;
  const uint8_t* base_ = nullptr;
};

TEST_F(XzCrc64Folding, EveryShortLengthAndAlignment) {
  for (size_t align = 0; align < 16; ++align) {
    for (size_t size = 0; size <= 300; ++size) {
      expectAgreement(size, align, 0);
      expectAgreement(size, align, 0x0123456789ABCDEFull ^ size);
    }
  }
}

TEST_F(XzCrc64Folding, LargeBuffers) {
  const size_t sizes[] = {4096, 65535, 65536 + 13, kLargest};
  for (size_t size : sizes) {
    for (size_t align = 0; align < 16; ++align) expectAgreement(size, align, ~uint64_t{0} / 3);
  }
}

TEST_F(XzCrc64Folding, PiecewiseEqualsWhole) {
  // Block checks are updated chunk by chunk, each continuing the last.
  const std::span<const uint8_t> all(base_ + 3, 100000);
  const uint64_t whole = detail::crc64Table(all, 0);
  const size_t cuts[] = {1, 64, 127, 128, 129, 4099, 65536};
  for (size_t cut : cuts) {
    EXPECT_EQ(crc64(all.subspan(cut), crc64(all.first(cut))), whole) << "cut " << cut;
  }
}

}  // namespace
}  // namespace patcher::xz
