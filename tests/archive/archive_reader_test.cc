// The archive reader's errors on archives built here byte by byte: what
// they name (the archive, a member) is shown with its control characters
// escaped.
#include "patcher/archive/archive_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace patcher::archive {
namespace {

// The bytes of an archive in memory.
class MemoryInput final : public ArchiveInput {
 public:
  explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
  Result<size_t> readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset >= size()) return size_t{0};
    const size_t n = std::min(buffer.size(), bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string bytes_;
};

InputOpener memoryInput(const std::string& bytes) {
  return [bytes]() -> Result<std::unique_ptr<ArchiveInput>> {
    return std::unique_ptr<ArchiveInput>(new MemoryInput(bytes));
  };
}

// One ustar member header listing `listedSize` bytes, then `data`, then the
// archive's end; `data` may be shorter than listed, as in a damaged copy.
std::string tarWith(const std::string& name, int64_t listedSize, const std::string& data) {
  std::string header(512, '\0');
  const auto put = [&header](size_t at, const std::string& text) {
    std::memcpy(header.data() + at, text.data(), text.size());
  };
  put(0, name);
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  char size[12];
  std::snprintf(size, sizeof size, "%011llo", static_cast<unsigned long long>(listedSize));
  put(124, size);
  put(136, "00000000000");
  put(148, "        ");
  header[156] = '0';
  put(257, "ustar");
  put(263, "00");
  unsigned sum = 0;
  for (char c : header) sum += static_cast<unsigned char>(c);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  put(148, checksum);
  std::string body = data + std::string((512 - data.size() % 512) % 512, '\0');
  return header + body + std::string(1024, '\0');
}

TEST(ArchiveReaderTest, NamesInErrorsShowTheirControlCharactersEscaped) {
  const std::string label = "dump\x1b[2J.tar";
  const std::string name = "\x1b[31mTrack 1.bin\r\n";
  const std::string shownLabel = "dump\\x1b[2J.tar";
  const std::string shownName = "\\x1b[31mTrack 1.bin\\x0d\\x0a";

  Result<std::unique_ptr<MemberReader>> missing =
      MemberReader::open(label, memoryInput(tarWith(name, 4, "data")), 0, "other\x07");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().message(), shownLabel + ": " + kNoSuchMember + "other\\x07");

  // Listed as 4,000 bytes where the archive holds 512: a damaged member.
  Result<std::unique_ptr<MemberReader>> cut =
      MemberReader::open(label, memoryInput(tarWith(name, 4000, "data").substr(0, 1024)), 0, name);
  ASSERT_TRUE(cut.ok()) << cut.status().message();
  std::string bytes(8192, '\0');
  Status failed;
  for (;;) {
    Result<size_t> got =
        (*cut)->read(std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
    if (!got.ok()) {
      failed = got.status();
      break;
    }
    ASSERT_NE(*got, 0u) << "a member cut short must not end as if whole";
  }
  EXPECT_EQ(failed.message().rfind(shownLabel + ": " + shownName + ": ", 0), 0u)
      << failed.message();
  for (char c : failed.message()) EXPECT_FALSE(c >= 0 && c < 0x20 && c != '\n') << failed.message();
}

}  // namespace
}  // namespace patcher::archive
