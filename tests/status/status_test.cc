#include "patcher/status/status.h"

#include <gtest/gtest.h>

namespace patcher {
namespace {

TEST(StatusTest, OkHasNoMessageAndStaysOkUnderContext) {
  Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_TRUE(ok.withContext("cannot read stream 3").ok());
}

TEST(StatusTest, Texts) {
  struct Case {
    Status status;
    const char* text;
  } cases[] = {
      {Status::error("invalid stream count in patch"), "invalid stream count in patch"},
      {eofError().withContext("invalid patch header"), "invalid patch header: EOF"},
      {unexpectedEofError().withContext("cannot read stream 3"),
       "cannot read stream 3: unexpected EOF"},
      {fileError("open", "a b/Track 1.bin", "No such file or directory")
           .withContext("cannot open patch file x"),
       "cannot open patch file x: open a b/Track 1.bin: No such file or directory"},
      {fileError("writeat", "out/Track1.bin", "negative offset"),
       "writeat out/Track1.bin: negative offset"},
      {fileError("open", "dump/\x1b[2J\r\nTrack 1.bin", "No such file or directory"),
       "open dump/\\x1b[2J\\x0d\\x0aTrack 1.bin: No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.status.ok());
    EXPECT_EQ(c.status.message(), c.text);
  }
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> value = 7;
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
  // A Status converts to a Result implicitly, just as the int above does.
  Result<int> failed = Status::error("boom");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.status().message(), "boom");
}

}  // namespace
}  // namespace patcher
