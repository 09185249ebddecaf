// The .7z header reader and the LZMA2 chunk walk against arbitrary archives:
// the layout, then the blocks of every folder of one LZMA2 coder. Every
// outcome must be a value, and what is read must hold together: each member
// inside its folder's unpacked stream, the blocks one after another over
// the whole of it, each inside the archive. Each input is read twice: as it
// is, and with its start and next headers' CRCs made right, so that
// mutations reach the header's parse instead of stopping at its checksum.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "patcher/archive/lzma2_blocks.h"
#include "patcher/archive/seven_zip_layout.h"
#include "patcher/xz/crc32.h"

namespace {

using patcher::Result;

class MemoryInput final : public patcher::archive::ArchiveInput {
 public:
  MemoryInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t size() const override { return static_cast<int64_t>(size_); }
  Result<size_t> readAt(std::span<uint8_t> buffer, int64_t offset) override {
    if (offset < 0 || static_cast<size_t>(offset) >= size_) return size_t{0};
    const size_t n = std::min(buffer.size(), size_ - static_cast<size_t>(offset));
    if (n > 0) std::memcpy(buffer.data(), data_ + offset, n);
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

void check(bool holds) {
  if (!holds) std::abort();
}

uint64_t le64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 8; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}
void putLe32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The archive with the CRCs of its start header and of its next header
// (where that lies inside it) made right.
std::vector<uint8_t> withHeaderCrcs(const uint8_t* data, size_t size) {
  std::vector<uint8_t> archive(data, data + size);
  if (size < 32) return archive;
  const uint64_t offset = le64(&archive[12]);
  const uint64_t length = le64(&archive[20]);
  if (offset <= size - 32 && length <= size - 32 - offset) {
    putLe32(&archive[28], patcher::xz::crc32(std::span<const uint8_t>(archive).subspan(
                              32 + static_cast<size_t>(offset), static_cast<size_t>(length))));
  }
  putLe32(&archive[8], patcher::xz::crc32(std::span<const uint8_t>(archive).subspan(12, 20)));
  return archive;
}

void readArchive(const uint8_t* data, size_t size) {
  MemoryInput input(data, size);
  Result<patcher::archive::SevenZipLayout> layout = patcher::archive::readSevenZipLayout(input);
  if (!layout.ok()) return;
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readArchive(data, size);
  const std::vector<uint8_t> fixed = withHeaderCrcs(data, size);
  readArchive(fixed.data(), fixed.size());
  return 0;
}
