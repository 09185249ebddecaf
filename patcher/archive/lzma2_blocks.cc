/*
 * Goes through an LZMA2 stream from chunk header to chunk header, stepping over the data between
 * them. A chunk that resets the dictionary opens a new block; the others add their sizes to the
 * block opened last. The running unpacked total places each block in the output and has to finish
 * at exactly the size the caller expects.
 */
#include "patcher/archive/lzma2_blocks.h"

#include <array>
#include <string>

namespace patcher::archive {
namespace {

// The chunks' control bytes.
constexpr uint8_t kEndOfStream = 0x00;
constexpr uint8_t kStoredResettingDict = 0x01;  // uncompressed, after a dictionary reset
constexpr uint8_t kStored = 0x02;               // uncompressed, dictionary kept
constexpr uint8_t kLzmaBit = 0x80;              // set on every LZMA chunk
constexpr uint8_t kLzmaResettingDict = 0xE0;    // and above: dictionary reset, new properties
constexpr uint8_t kLzmaNewProperties = 0xC0;    // and above: a properties byte follows the sizes
constexpr uint8_t kSizeHighMask = 0x1F;         // an LZMA chunk's unpacked size, bits 16 to 20

constexpr size_t kStoredHeaderSize = 3;
constexpr size_t kLzmaHeaderSize = 5;

Status chunkError(const std::string& cause) {
  return Status::error("LZMA2 chunks: " + cause, ErrorKind::kFormat);
}

uint32_t bigEndian16(const uint8_t* bytes) { return (uint32_t{bytes[0]} << 8) | bytes[1]; }

}  // namespace

Result<std::vector<Lzma2Block>> lzma2Blocks(ArchiveInput& input, int64_t packOffset,
                                            int64_t packSize, uint64_t unpackSize) {
  std::vector<Lzma2Block> blocks;
  // Compared by subtraction because packOffset + packSize could overflow; packSize is known not to
  // be negative by then.
  if (packOffset < 0 || packSize < 0 || packOffset > input.size() - packSize) {
    return chunkError("the stream lies past the archive's end");
  }
  int64_t at = 0;         // the next chunk header, from the stream's start
  uint64_t unpacked = 0;  // bytes the chunks so far unpack to
  while (at < packSize) {
    std::array<uint8_t, kLzmaHeaderSize + 1> header{};
    // Close to the end fewer than six bytes may remain, and the end marker is a single byte.
    // Whether the whole header was there is checked once its real size is known.
    const size_t want = static_cast<size_t>(std::min<int64_t>(header.size(), packSize - at));
    Result<size_t> got = input.readAt(std::span<uint8_t>(header).first(want), packOffset + at);
    if (!got.ok()) return got.status();
    if (*got != want) return chunkError("the archive ends inside the stream");
    const uint8_t control = header[0];
    if (control == kEndOfStream) {
      if (at + 1 != packSize) return chunkError("bytes after the end of the stream");
      break;
    }
    uint64_t chunkUnpacked = 0;
    int64_t chunkPacked = 0;
    int64_t headerSize = 0;
    if (control == kStoredResettingDict || control == kStored) {
      headerSize = kStoredHeaderSize;
      // Sizes are stored less one: bytes 0x00 0xFF give 255 + 1 = 256. Stored data takes as many
      // bytes packed as unpacked.
      chunkUnpacked = bigEndian16(&header[1]) + 1;
      chunkPacked = static_cast<int64_t>(chunkUnpacked);
    } else if ((control & kLzmaBit) != 0) {
      headerSize = kLzmaHeaderSize + (control >= kLzmaNewProperties ? 1 : 0);
      // With control 0xE1 and size bytes 0x00 0x00 this is (1 << 16) + 0 + 1 = 65537.
      chunkUnpacked = ((uint64_t{control} & kSizeHighMask) << 16) + bigEndian16(&header[1]) + 1;
      chunkPacked = bigEndian16(&header[3]) + 1;
    } else {
      return chunkError("control byte " + std::to_string(control));
    }
    if (static_cast<int64_t>(want) < headerSize || chunkPacked > packSize - at - headerSize) {
      return chunkError("a chunk past the stream's end");
    }
    if (control == kStoredResettingDict || control >= kLzmaResettingDict) {
      blocks.push_back({packOffset + at, 0, unpacked, 0});
    } else if (blocks.empty()) {
      // blocks.back() below needs a block, so the first chunk must open one.
      return chunkError("the stream does not begin with a dictionary reset");
    }
    const int64_t chunkSize = headerSize + chunkPacked;
    blocks.back().packSize += chunkSize;
    blocks.back().unpackSize += chunkUnpacked;
    at += chunkSize;
    unpacked += chunkUnpacked;
    if (unpacked > unpackSize) return chunkError("more bytes than the folder holds");
  }
  if (unpacked != unpackSize) return chunkError("fewer bytes than the folder holds");
  return blocks;
}

}  // namespace patcher::archive
