// Where each member of a .7z lies, read from the archive's own headers (the
// signature header, the next header, decoded first when it is packed with
// LZMA or LZMA2): the folders with their coders and packed streams, and for
// every regular file its folder, its place and size in the folder's
// unpacked stream and its CRC-32. Enough for a caller that decodes a folder
// itself; it decodes no member. Anything the reader does not understand
// (external or additional streams, a header it cannot take apart, counts or
// sizes the file's size cannot hold) is an error of kind kFormat: the
// archive is then left to libarchive, whose message is the one a player
// reads: these texts are for tests and fuzzing only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "patcher/archive/archive_reader.h"
#include "patcher/status/status.h"

namespace patcher::archive {

// One coder of a folder, as its header names it.
struct SevenZipCoder {
  std::vector<uint8_t> method;      // the codec's id bytes (LZMA2: 0x21)
  std::vector<uint8_t> properties;  // its attributes (LZMA2: the dictionary size byte)
  uint64_t inStreams = 1;
  uint64_t outStreams = 1;
};

// A folder: coders that turn packed streams into one unpacked stream.
struct SevenZipFolder {
  std::vector<SevenZipCoder> coders;
  int packStreams = 1;          // packed streams the folder reads, the first at packOffset
  int64_t packOffset = 0;       // of its first packed stream, in the archive file
  int64_t packSize = 0;         // of its first packed stream
  uint64_t unpackSize = 0;      // of its final unpacked stream
  std::optional<uint32_t> crc;  // of the unpacked stream, where the archive gives one
};

// A regular file of the archive (no folder, link or anti-item), in the
// archive's order: the order and numbering of listMembers' entries.
struct SevenZipMember {
  std::string name;  // UTF-8
  uint64_t size = 0;
  int folder = -1;      // index into SevenZipLayout::folders; -1 for an empty file
  uint64_t offset = 0;  // of its first byte in the folder's unpacked stream
  std::optional<uint32_t> crc;
};

struct SevenZipLayout {
  std::vector<SevenZipFolder> folders;
  std::vector<SevenZipMember> members;
};

// The layout of the .7z that `input` holds. Errors of kind kFormat
// ("7z ...: CAUSE") for what it cannot take, and the input's own.
Result<SevenZipLayout> readSevenZipLayout(ArchiveInput& input);

}  // namespace patcher::archive
