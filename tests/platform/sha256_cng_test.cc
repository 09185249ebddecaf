// The digest over CNG's calls, with fake calls: every failure becomes an
// error value, and the digest is CNG's own when nothing fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/platform/sha256_cng.h"

namespace patcher::platform::windows {
namespace {

// Runs CngSha256 against a table of fake calls whose state sits in one global FakeCng. Each case
// resets that global, names at most one call to fail, hashes the same three bytes twice, and then
// expects either the digest or an exact error message. The counts of created and destroyed hash
// objects are compared only after the digest object has gone out of scope, because its destructor
// may be what releases the hash.
constexpr int32_t kNoMemory = static_cast<int32_t>(0xC0000017);  // STATUS_NO_MEMORY
constexpr int32_t kInvalidHandle = static_cast<int32_t>(0xC0000008);

// A fake CNG: "hashes" by summing the bytes; fails the call named in `failing`.
struct FakeCng {
  std::string failing;
  int32_t status = 0;
  int created = 0, destroyed = 0;
  uint32_t sum = 0;
  std::vector<uint32_t> dataSizes;
};
FakeCng fake;

// Only the call named in failing gets the case's status; the others return 0.
int32_t result(const char* call) { return fake.failing == call ? fake.status : 0; }

const CngHashCalls kFakeCalls{
    [](void** hash) {
      // A failed create leaves the count and *hash untouched, so the case then expects no destroy
      // either.
      if (result("create") < 0) return result("create");
      ++fake.created;
      *hash = &fake;
      return int32_t{0};
    },
    [](void*, const uint8_t* data, uint32_t size) {
      // The size is recorded before the status is returned, so a failed call still counts as one
      // entry.
      fake.dataSizes.push_back(size);
      for (uint32_t i = 0; i < size; ++i) fake.sum += data[i];
      return result("data");
    },
    [](void*, uint8_t* digest, uint32_t size) {
      for (uint32_t i = 0; i < size; ++i) digest[i] = static_cast<uint8_t>(fake.sum);
      return result("finish");
    },
    [](void*) { ++fake.destroyed; },
};

TEST(CngSha256Test, EveryFailedCallIsAnError) {
  const struct {
    const char* what;
    const char* failing;
    int32_t status;
    const char* expected;  // nullptr: the digest
  } cases[] = {
      {"nothing fails", "", 0, nullptr},
      {"a warning status is no failure", "data", 0x40000000, nullptr},
      {"no provider or hash object", "create", kNoMemory,
       "SHA-256 (Windows CNG): BCryptCreateHash failed with status 0xC0000017"},
      {"hashing data", "data", kInvalidHandle,
       "SHA-256 (Windows CNG): BCryptHashData failed with status 0xC0000008"},
      {"finishing", "finish", kNoMemory,
       "SHA-256 (Windows CNG): BCryptFinishHash failed with status 0xC0000017"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake = FakeCng{c.failing, c.status};
    {
      CngSha256 digest(kFakeCalls);
      const std::vector<uint8_t> data{1, 2, 3};
      digest.update(data);
      digest.update(data);
      const Result<std::array<uint8_t, 32>> finished = digest.finish();
      if (c.expected == nullptr) {
        ASSERT_TRUE(finished.ok()) << finished.status().message();
        // The fake fills the digest with the low byte of the sum: 1 + 2 + 3 is 6, and two updates
        // make 12.
        EXPECT_EQ(finished.value()[0], 12);
      } else {
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(finished.status().message(), c.expected);
      }
    }
    EXPECT_EQ(fake.destroyed, fake.created) << "the hash object is released";
    // The warning status 0x40000000 is positive as an int32_t, so that case goes on to the second
    // update and is left out here. With a negative status the first update fails, and the second
    // must not reach the fake.
    if (std::string(c.failing) == "data" && c.status < 0) {
      EXPECT_EQ(fake.dataSizes.size(), 1u) << "nothing is hashed after a failure";
    }
  }
}

}  // namespace
}  // namespace patcher::platform::windows
