// The archive member glue against arbitrary archives: the listing, then every
// member read to its end (at most a few members, each to a bounded size), so
// that libarchive's faults, the size check at a member's end and the input
// callbacks are all crossed. Every outcome must be a value, never a crash.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "patcher/archive/archive_reader.h"

namespace {

using patcher::Result;
using patcher::archive::ArchiveInput;

class MemoryInput final : public ArchiveInput {
 public:
  MemoryInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t size() const override { return static_cast<int64_t>(size_); }
  Result<size_t> readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0 || static_cast<size_t>(offset) >= size_) return size_t{0};
    const size_t n = std::min(buffer.size(), size_ - static_cast<size_t>(offset));
    std::memcpy(buffer.data(), data_ + offset, n);
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

constexpr size_t kMembersRead = 4;
constexpr int64_t kBytesRead = 1 << 22;  // per member; larger claims stop here

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const patcher::archive::InputOpener open = [&]() -> Result<std::unique_ptr<ArchiveInput>> {
    return std::unique_ptr<ArchiveInput>(new MemoryInput(data, size));
  };
  Result<std::vector<patcher::archive::Member>> members =
      patcher::archive::listMembers("fuzz.zip", open);
  if (!members.ok()) return 0;
  std::vector<uint8_t> buffer(65521);
  for (size_t i = 0; i < std::min(members->size(), kMembersRead); ++i) {
    auto reader = patcher::archive::MemberReader::open("fuzz.zip", open, (*members)[i].entry,
                                                       (*members)[i].name);
    if (!reader.ok()) continue;
    int64_t total = 0;
    while (total < kBytesRead) {
      Result<size_t> got = (*reader)->read(buffer);
      if (!got.ok() || *got == 0) break;
      total += static_cast<int64_t>(*got);
    }
    if (total > (*reader)->size()) std::abort();  // never more than the archive lists
  }
  return 0;
}
