// The inputs' rules: regular files only, the size the opened file has, and
// the same size when it is opened again later in the run.
#include "mkpatch/input_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace mkpatch::test_support {
namespace {

using patcher::test_support::TempDir;
using patcher::test_support::writeFile;

struct ReopenCase {
  const char* name;
  std::function<void(const std::string& path)> between;  // done between the two openings
  std::string message;                                   // "" for success
};

TEST(MkpatchInputFile, SizeMustNotChangeBetweenReadings) {
  const ReopenCase cases[] = {
      {"unchanged", [](const std::string&) {}, ""},
      {"same size, other bytes", [](const std::string& p) { writeFile(p, "54321"); }, ""},
      {"grown", [](const std::string& p) { writeFile(p, "123456"); },
       "-modified changed size while mkpatch was running: |track.bin (5 bytes, now 6)"},
      {"cut", [](const std::string& p) { writeFile(p, "12"); },
       "-modified changed size while mkpatch was running: |track.bin (5 bytes, now 2)"},
  };
  for (const ReopenCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("track.bin");
    writeFile(path, "12345");
    patcher::Result<InputFile> first = openInput("-modified", path);
    ASSERT_TRUE(first.ok()) << first.status().message();
    EXPECT_EQ(first->bytes, 5);
    first->file = {};
    c.between(path);
    patcher::Result<InputFile> again = reopenInput("-modified", path, first->bytes);
    if (c.message.empty()) {
      EXPECT_TRUE(again.ok()) << again.status().message();
      continue;
    }
    ASSERT_FALSE(again.ok());
    const std::string& text = again.status().message();
    const size_t bar = c.message.find('|');
    EXPECT_EQ(text.substr(0, bar), c.message.substr(0, bar));
    EXPECT_NE(text.find(c.message.substr(bar + 1)), std::string::npos) << text;
  }
}

TEST(MkpatchInputFile, FolderIsNotARegularFile) {
  TempDir dir;
  patcher::Result<InputFile> input = openInput("-track2", dir.path());
  ASSERT_FALSE(input.ok());
  EXPECT_EQ(input.status().message(), "-track2 is not a regular file: " + dir.path());
}

}  // namespace
}  // namespace mkpatch::test_support
