// The .7z header reader and the LZMA2 chunk walk against arbitrary archives:
// the layout, then the blocks of every folder of one LZMA2 coder. Every
// outcome must be a value, and what is read must hold together: each member
// inside its folder's unpacked stream, the blocks one after another over
// the whole of it, each inside the archive.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "patcher/archive/lzma2_blocks.h"
#include "patcher/archive/seven_zip_layout.h"

namespace {

using patcher::Result;

class MemoryInput final : public patcher::archive::ArchiveInput {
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

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInput input(data, size);
  Result<patcher::archive::SevenZipLayout> layout = patcher::archive::readSevenZipLayout(input);
  if (!layout.ok()) return 0;
  for (const patcher::archive::SevenZipMember& member : layout->members) {
    if (member.folder < 0) {
      check(member.size == 0);
      continue;
    }
    check(static_cast<size_t>(member.folder) < layout->folders.size());
    const uint64_t whole = layout->folders[static_cast<size_t>(member.folder)].unpackSize;
    check(member.offset <= whole && member.size <= whole - member.offset);
  }
  for (const patcher::archive::SevenZipFolder& folder : layout->folders) {
    check(folder.packOffset >= 0 && folder.packSize >= 0 &&
          folder.packOffset <= input.size() - folder.packSize);
    if (folder.coders.size() != 1 || folder.coders[0].method != std::vector<uint8_t>{0x21}) {
      continue;
    }
    Result<std::vector<patcher::archive::Lzma2Block>> blocks =
        patcher::archive::lzma2Blocks(input, folder.packOffset, folder.packSize, folder.unpackSize);
    if (!blocks.ok()) continue;
    uint64_t unpacked = 0;
    int64_t packAt = folder.packOffset;
    for (const patcher::archive::Lzma2Block& block : *blocks) {
      check(block.unpackOffset == unpacked && block.packOffset == packAt);
      unpacked += block.unpackSize;
      packAt += block.packSize;
    }
    check(unpacked == folder.unpackSize && packAt <= folder.packOffset + folder.packSize);
  }
  return 0;
}
