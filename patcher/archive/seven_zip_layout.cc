/*
 * Parses the header of a .7z archive into folders, placed in the file, and regular members, placed
 * in the unpacked bytes of their folders. readSevenZipLayout checks the signature and the CRCs and
 * fetches the next header; if that is itself packed, unpackHeader decodes it first, and both kinds
 * end in readHeader. One cursor passes through the parsing functions in the order of the bytes,
 * and its first fault becomes a Status only at the end. The streams are parsed before the files,
 * because readFilesInfo hands the unpacked streams out to the files in order.
 */
#include "patcher/archive/seven_zip_layout.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "patcher/archive/seven_zip_cursor.h"
#include "patcher/text/utf8.h"

namespace patcher::archive {
namespace {

constexpr std::array<uint8_t, 6> kSignature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kSignatureHeaderSize = 32;
constexpr size_t kStartHeaderOffset = 12;  // the part that the start header's CRC covers
// A disc's archive has a header of a few hundred bytes; far larger ones are
// left to libarchive rather than held in memory.
constexpr uint64_t kMaxHeaderBytes = uint64_t{16} << 20;
// More coders or streams in one folder than any codec chain has.
constexpr uint64_t kMaxFolderStreams = 32;

// The property ids of the headers.
enum Property : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

constexpr uint32_t kAttributeDirectory = 0x10;
// The high 16 bits hold a POSIX st_mode.
constexpr uint32_t kAttributeUnixExtension = 0x8000;
constexpr uint32_t kModeTypeMask = 0xF000;
constexpr uint32_t kModeRegular = 0x8000;

const std::vector<uint8_t> kLzmaMethod = {0x03, 0x01, 0x01};
const std::vector<uint8_t> kLzma2Method = {0x21};

Status formatError(const std::string& cause) {
  return Status::error("7z header: " + cause, ErrorKind::kFormat);
}

uint32_t crcOf(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a 32-bit length.
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<uint32_t>(crc);
}

// A streams-info block as the header lists it, before the files are known.
struct StreamsInfo {
  // Counted from the end of the 32-byte signature header, not from the file's start.
  uint64_t packPos = 0;
  // In file order, each stream directly after the one before it; placedFolders relies on this.
  std::vector<uint64_t> packSizes;
  struct Folder {
    std::vector<SevenZipCoder> coders;
    uint64_t packStreams = 1;
    uint64_t firstPackStream = 0;       // the index of its first packed stream
    std::vector<uint64_t> unpackSizes;  // one per output stream of its coders
    uint64_t finalOutput = 0;           // the output stream that no bind pair consumes
    std::optional<uint32_t> crc;
  };
  std::vector<Folder> folders;
  // One entry per unpacked stream of a folder, in order.
  struct SubStream {
    // An index into `folders`.
    int folder;
    // In the folder's unpacked bytes, not in the archive.
    uint64_t offset;
    uint64_t size;
    std::optional<uint32_t> crc;
  };
  std::vector<SubStream> subStreams;
};

// Takes the position and the sizes of the packed streams. A CRC list is read only to move past it.
void readPackInfo(SevenZipCursor& in, uint64_t fileSize, StreamsInfo& info) {
  info.packPos = in.bounded(fileSize, "packed stream position");
  const uint64_t count = in.count();
  // count() limits the number to the header bytes left, so a bad count cannot ask for a huge
  // allocation.
  info.packSizes.assign(static_cast<size_t>(count), 0);
  for (uint8_t id = in.byte(); id != kEnd && !in.failed(); id = in.byte()) {
    if (id == kSize) {
      uint64_t total = 0;
      for (uint64_t& size : info.packSizes) {
        size = in.bounded(fileSize, "packed size");
        total += size;
        // Each size is at most fileSize and the sizes after a fault are 0, so the total stops
        // growing before it could wrap.
        if (total > fileSize) in.fail("packed sizes larger than the archive");
      }
    } else if (id == kCrc) {
      (void)in.digests(count);
    } else {
      in.fail("unknown packed stream property");
    }
  }
}

// The flags byte steers the rest: its low four bits are the length of the method id, 0x10
// announces stream counts and 0x20 a properties block. For example 0x23 means a three-byte method
// id followed by properties, with the stream counts left at SevenZipCoder's defaults.
SevenZipCoder readCoder(SevenZipCursor& in) {
  SevenZipCoder coder;
  const uint8_t flags = in.byte();
  if ((flags & 0x80) != 0) in.fail("alternative coder methods");
  const std::span<const uint8_t> method = in.take(flags & 0x0F);
  coder.method.assign(method.begin(), method.end());
  if ((flags & 0x10) != 0) {
    coder.inStreams = in.bounded(kMaxFolderStreams, "coder streams");
    coder.outStreams = in.bounded(kMaxFolderStreams, "coder streams");
  }
  if ((flags & 0x20) != 0) {
    const std::span<const uint8_t> properties = in.take(in.count());
    coder.properties.assign(properties.begin(), properties.end());
  }
  return coder;
}

// Takes the coders of one folder and how they are wired. Only the number of packed streams and the
// final output are kept from the wiring; the bind pairs' inputs and the packed stream indices are
// just checked for range. The unpacked sizes are filled in later by readUnpackInfo.
StreamsInfo::Folder readFolder(SevenZipCursor& in) {
  StreamsInfo::Folder folder;
  const uint64_t coders = in.bounded(kMaxFolderStreams, "coder count");
  uint64_t inTotal = 0;
  uint64_t outTotal = 0;
  for (uint64_t i = 0; i < coders && !in.failed(); ++i) {
    folder.coders.push_back(readCoder(in));
    inTotal += folder.coders.back().inStreams;
    outTotal += folder.coders.back().outStreams;
  }
  // Keeps outTotal - 1 from wrapping below and the vectors small. A folder returned from here has
  // no unpackSizes, which folderUnpackSize allows for.
  if (outTotal == 0 || inTotal > kMaxFolderStreams || outTotal > kMaxFolderStreams) {
    in.fail("a folder without streams");
    return folder;
  }
  const uint64_t bindPairs = outTotal - 1;
  if (inTotal < bindPairs + 1) {
    in.fail("a folder without a packed stream");
    return folder;
  }
  std::vector<bool> consumedOutput(static_cast<size_t>(outTotal), false);
  for (uint64_t i = 0; i < bindPairs; ++i) {
    (void)in.bounded(inTotal - 1, "bind pair input");
    // After a fault bounded() gives 0, which is still a valid index since outTotal is at least 1.
    consumedOutput[static_cast<size_t>(in.bounded(outTotal - 1, "bind pair output"))] = true;
  }
  // Inputs not fed by another coder are fed from the archive. One coder with four inputs and one
  // output behind three plain coders has 7 inputs and 4 outputs: 3 bind pairs, so 4 packed
  // streams.
  folder.packStreams = inTotal - bindPairs;
  if (folder.packStreams > 1) {
    for (uint64_t i = 0; i < folder.packStreams; ++i)
      (void)in.bounded(inTotal - 1, "packed stream");
  }
  // The outTotal - 1 pairs can mark at most that many outputs, so there is one left to find.
  const auto final = std::find(consumedOutput.begin(), consumedOutput.end(), false);
  folder.finalOutput = static_cast<uint64_t>(final - consumedOutput.begin());
  folder.unpackSizes.assign(static_cast<size_t>(outTotal), 0);
  return folder;
}

// The header lists all the folders first, then the unpacked sizes of all of them, then perhaps
// their CRCs, so the folders are gone through again for each list.
void readUnpackInfo(SevenZipCursor& in, StreamsInfo& info) {
  in.expect(kFolder);
  const uint64_t count = in.count();
  if (in.byte() != 0) in.fail("external folders");
  uint64_t packStream = 0;
  for (uint64_t i = 0; i < count && !in.failed(); ++i) {
    info.folders.push_back(readFolder(in));
    // Folders take packed streams in turn: if the first needs 4, the second starts at index 4.
    info.folders.back().firstPackStream = packStream;
    packStream += info.folders.back().packStreams;
  }
  if (packStream > info.packSizes.size()) in.fail("folders need more packed streams than listed");
  in.expect(kCodersUnpackSize);
  for (StreamsInfo::Folder& folder : info.folders) {
    for (uint64_t& size : folder.unpackSizes) {
      // The limit keeps a size well within int64_t.
      size = in.bounded(uint64_t{1} << 62, "unpacked size");
    }
  }
  for (uint8_t id = in.byte(); id != kEnd && !in.failed(); id = in.byte()) {
    if (id != kCrc) {
      in.fail("unknown folder property");
      break;
    }
    const std::vector<std::optional<uint32_t>> crcs = in.digests(info.folders.size());
    for (size_t i = 0; i < crcs.size() && i < info.folders.size(); ++i)
      info.folders[i].crc = crcs[i];
  }
}

uint64_t folderUnpackSize(const StreamsInfo::Folder& folder) {
  return folder.unpackSizes.empty() ? 0
                                    : folder.unpackSizes[static_cast<size_t>(folder.finalOutput)];
}

// Divides each folder's unpacked bytes into the streams that become files. Needs the folders with
// their unpacked sizes already read.
void readSubStreamsInfo(SevenZipCursor& in, StreamsInfo& info) {
  // One stream per folder holds when the header lists no counts.
  std::vector<uint64_t> counts(info.folders.size(), 1);
  uint8_t id = in.byte();
  if (id == kNumUnpackStream) {
    uint64_t total = 0;
    for (uint64_t& count : counts) {
      count = in.count();
      total += count;
      // Each stream except a folder's last needs at least one byte for its size, so more than this
      // cannot be described by the header. It also bounds the entries added below.
      if (total > in.left() + info.folders.size()) in.fail("more streams than the header holds");
    }
    id = in.byte();
  }
  // The sizes of all but each folder's last stream, which has the rest.
  const bool sizesListed = id == kSize;
  for (size_t f = 0; f < info.folders.size() && !in.failed(); ++f) {
    const uint64_t whole = folderUnpackSize(info.folders[f]);
    uint64_t offset = 0;
    for (uint64_t s = 0; s < counts[f] && !in.failed(); ++s) {
      // A folder of 100 bytes with three streams and listed sizes 30 and 50 gives offsets 0, 30
      // and 80, and the last stream gets the remaining 20.
      uint64_t size = whole - offset;
      if (s + 1 < counts[f]) {
        if (!sizesListed) in.fail("stream sizes missing");
        size = in.bounded(whole - offset, "stream size");
      }
      info.subStreams.push_back({static_cast<int>(f), offset, size, std::nullopt});
      offset += size;
    }
  }
  // Without a size list, `id` already holds the property that follows and must not be read over.
  if (sizesListed) id = in.byte();
  // A folder's single stream may have its CRC in the folder's place instead.
  std::vector<StreamsInfo::SubStream*> unknown;
  for (StreamsInfo::SubStream& stream : info.subStreams) {
    const StreamsInfo::Folder& folder = info.folders[static_cast<size_t>(stream.folder)];
    if (counts[static_cast<size_t>(stream.folder)] == 1 && folder.crc) {
      stream.crc = folder.crc;
    } else {
      // The CRC list below covers just these streams, in this order. The pointers stay valid
      // because subStreams does not grow any more in this function.
      unknown.push_back(&stream);
    }
  }
  for (; id != kEnd && !in.failed(); id = in.byte()) {
    if (id != kCrc) {
      in.fail("unknown stream property");
      break;
    }
    const std::vector<std::optional<uint32_t>> crcs = in.digests(unknown.size());
    for (size_t i = 0; i < crcs.size() && i < unknown.size(); ++i) unknown[i]->crc = crcs[i];
  }
}

// Takes the three blocks in their fixed order, each of which may be absent.
StreamsInfo readStreamsInfo(SevenZipCursor& in, uint64_t fileSize) {
  StreamsInfo info;
  uint8_t id = in.byte();
  if (id == kPackInfo) {
    readPackInfo(in, fileSize, info);
    id = in.byte();
  }
  if (id == kUnpackInfo) {
    readUnpackInfo(in, info);
    id = in.byte();
  }
  bool subStreamsRead = false;
  if (id == kSubStreamsInfo) {
    readSubStreamsInfo(in, info);
    subStreamsRead = true;
    id = in.byte();
  }
  if (id != kEnd) in.fail("unknown streams property");
  // Without that block each folder is a single stream, covering all its bytes and carrying the
  // folder's CRC.
  if (!subStreamsRead) {
    for (size_t f = 0; f < info.folders.size(); ++f) {
      info.subStreams.push_back(
          {static_cast<int>(f), 0, folderUnpackSize(info.folders[f]), info.folders[f].crc});
    }
  }
  return info;
}

// The folders with their packed streams placed in the archive file.
std::vector<SevenZipFolder> placedFolders(const StreamsInfo& info, SevenZipCursor& in,
                                          uint64_t fileSize) {
  std::vector<SevenZipFolder> folders;
  uint64_t packOffset = kSignatureHeaderSize + info.packPos;
  std::vector<uint64_t> streamOffsets;
  // With packPos 0 and sizes 100 and 40 the streams start at 32 and 132, and packOffset ends at
  // 172, which must not exceed the file's size.
  for (uint64_t size : info.packSizes) {
    streamOffsets.push_back(packOffset);
    packOffset += size;
  }
  if (packOffset > fileSize) in.fail("packed streams past the archive's end");
  for (const StreamsInfo::Folder& folder : info.folders) {
    if (in.failed() || folder.firstPackStream >= info.packSizes.size()) {
      in.fail("a folder without its packed stream");
      break;
    }
    const size_t first = static_cast<size_t>(folder.firstPackStream);
    // Offset and size are those of the folder's first packed stream alone; packStreams tells
    // whether there are more.
    folders.push_back({folder.coders, static_cast<int>(folder.packStreams),
                       static_cast<int64_t>(streamOffsets[first]),
                       static_cast<int64_t>(info.packSizes[first]), folderUnpackSize(folder),
                       folder.crc});
  }
  return folders;
}

// `count` names of NUL-terminated UTF-16LE.
std::vector<std::string> readNames(SevenZipCursor& in, uint64_t count) {
  std::vector<std::string> names;
  if (in.byte() != 0) in.fail("external names");
  while (names.size() < count && !in.failed()) {
    std::string name;
    for (;;) {
      uint32_t unit = static_cast<uint32_t>(SevenZipCursor::littleEndian(in.take(2)));
      if (in.failed() || unit == 0) break;
      if (unit >= 0xD800 && unit < 0xDC00) {
        const uint32_t low = static_cast<uint32_t>(SevenZipCursor::littleEndian(in.take(2)));
        if (low < 0xDC00 || low >= 0xE000) in.fail("a name that is not UTF-16");
        // A surrogate pair joined: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      } else if (unit >= 0xDC00 && unit < 0xE000) {
        in.fail("a name that is not UTF-16");
      }
      if (in.failed()) break;
      text::appendUtf8(name, static_cast<char32_t>(unit));
    }
    names.push_back(std::move(name));
  }
  return names;
}

// Collects the property lists of the files, then goes through the files once, giving each one that
// has data the next unpacked stream. Directories, anti items and special files are left out of the
// result, but they still use up their place in the lists.
std::vector<SevenZipMember> readFilesInfo(SevenZipCursor& in, const StreamsInfo& streams) {
  const uint64_t files = in.count();
  std::vector<bool> emptyStream(static_cast<size_t>(files), false);
  std::vector<bool> emptyFile;
  std::vector<bool> anti;
  std::vector<std::string> names;
  std::vector<std::optional<uint32_t>> attributes(static_cast<size_t>(files));
  uint64_t emptyStreams = 0;
  for (uint8_t id = in.byte(); id != kEnd && !in.failed(); id = in.byte()) {
    // Each property gets a cursor over just its own bytes, so reading one cannot run into the
    // next, and an unused one is skipped whole. Its fault has to be passed on to `in` by hand
    // below.
    SevenZipCursor property(in.take(in.count()));
    switch (id) {
      case kEmptyStream:
        emptyStream = property.bits(files);
        // The two bit fields that follow have one bit per empty stream, not per file, so this
        // count must be known before they are read.
        emptyStreams =
            static_cast<uint64_t>(std::count(emptyStream.begin(), emptyStream.end(), true));
        break;
      case kEmptyFile: emptyFile = property.bits(emptyStreams); break;
      case kAnti: anti = property.bits(emptyStreams); break;
      case kName: names = readNames(property, files); break;
      case kWinAttributes: {
        const std::vector<bool> defined = property.definedBits(files);
        if (property.byte() != 0) property.fail("external attributes");
        for (size_t i = 0; i < defined.size() && i < attributes.size(); ++i) {
          if (defined[i]) attributes[i] = property.u32();
        }
        break;
      }
      default: break;  // times and padding: nothing the layout needs
    }
    if (property.failed()) in.fail("files: " + property.fault());
  }
  // Makes names[i] valid in the loop below. A property that failed may have left its list short,
  // but it has also failed `in`, so the loop does not run.
  if (names.size() != files) in.fail("files without names");
  std::vector<SevenZipMember> members;
  size_t stream = 0;
  uint64_t emptyIndex = 0;
  for (size_t i = 0; i < files && !in.failed(); ++i) {
    bool regular = true;
    SevenZipMember member{names[i], 0, -1, 0, std::nullopt};
    if (emptyStream[i]) {
      const size_t e = static_cast<size_t>(emptyIndex++);
      // Suppose the second and third of three files have no stream, and the emptyFile bits are 0
      // and 1: the second is taken as a directory, the third as a regular file of size 0 with
      // folder -1. Without an emptyFile list all entries without a stream count as directories.
      const bool isFile = e < emptyFile.size() && emptyFile[e];
      const bool isAnti = e < anti.size() && anti[e];
      regular = isFile && !isAnti;
    } else {
      if (stream >= streams.subStreams.size()) {
        in.fail("more files than streams");
        break;
      }
      // The stream is used up even if the attributes then rule the entry out; otherwise the later
      // files would get the wrong data.
      const StreamsInfo::SubStream& sub = streams.subStreams[stream++];
      member = {names[i], sub.size, sub.folder, sub.offset, sub.crc};
    }
    if (attributes[i]) {
      const uint32_t attribute = *attributes[i];
      if ((attribute & kAttributeDirectory) != 0) regular = false;
      // Attributes 0x81A48020 hold mode 0x81A4, whose type bits are 0x8000, a regular file. A
      // symbolic link, with mode 0xA1FF, gives 0xA000 and is dropped.
      if ((attribute & kAttributeUnixExtension) != 0 &&
          ((attribute >> 16) & kModeTypeMask) != kModeRegular) {
        regular = false;
      }
    }
    if (regular) members.push_back(std::move(member));
  }
  // Together with the check in the loop this makes files with data and unpacked streams match one
  // to one.
  if (stream != streams.subStreams.size()) in.fail("streams without files");
  return members;
}

// The plain header: kHeader already taken.
Result<SevenZipLayout> readHeader(SevenZipCursor& in, uint64_t fileSize) {
  SevenZipLayout layout;
  StreamsInfo streams;
  uint8_t id = in.byte();
  if (id == kArchiveProperties) {
    for (uint8_t type = in.byte(); type != kEnd && !in.failed(); type = in.byte()) {
      (void)in.take(in.count());
    }
    id = in.byte();
  }
  if (id == kAdditionalStreamsInfo) return formatError("additional streams");
  if (id == kMainStreamsInfo) {
    streams = readStreamsInfo(in, fileSize);
    layout.folders = placedFolders(streams, in, fileSize);
    id = in.byte();
  }
  if (id == kFilesInfo) {
    layout.members = readFilesInfo(in, streams);
    id = in.byte();
  } else if (!streams.subStreams.empty()) {
    // Data that no file list accounts for is refused.
    in.fail("streams without files");
  }
  if (id != kEnd) in.fail("unknown header property");
  // The one place where faults from the functions above are reported for a plain header; whatever
  // was built after the first fault is dropped with the layout.
  if (in.failed()) return formatError(in.fault());
  return layout;
}

// Fills the whole buffer or fails: the input's own error passes through unchanged, and a short
// read becomes a format error.
Status readExactly(ArchiveInput& input, std::span<uint8_t> buffer, int64_t offset) {
  Result<size_t> n = input.readAt(buffer, offset);
  if (!n.ok()) return n.status();
  if (*n != buffer.size()) return formatError("the archive ends early");
  return Status();
}

// The header that an encoded header's single folder unpacks to.
Result<std::vector<uint8_t>> unpackHeader(ArchiveInput& input, SevenZipCursor& in) {
  const uint64_t fileSize = static_cast<uint64_t>(input.size());
  const StreamsInfo streams = readStreamsInfo(in, fileSize);
  const std::vector<SevenZipFolder> folders = placedFolders(streams, in, fileSize);
  if (in.failed()) return formatError(in.fault());
  // Only a single coder fed by a single packed stream can be given to liblzma as the one filter
  // set up below.
  if (folders.size() != 1 || folders[0].coders.size() != 1 || folders[0].packStreams != 1) {
    return formatError("an encoded header of another form");
  }
  const SevenZipFolder& folder = folders[0];
  const SevenZipCoder& coder = folder.coders[0];
  // The second entry ends the filter list, as liblzma requires.
  lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (coder.method == kLzmaMethod) {
    filters[0].id = LZMA_FILTER_LZMA1;
  } else if (coder.method == kLzma2Method) {
    filters[0].id = LZMA_FILTER_LZMA2;
  } else {
    return formatError("an encoded header that is not LZMA");
  }
  if (folder.unpackSize > kMaxHeaderBytes) return formatError("an encoded header too large");
  // Given no allocator, liblzma allocates the options with malloc, so each way out after success
  // has to free them.
  if (lzma_properties_decode(&filters[0], nullptr, coder.properties.data(),
                             coder.properties.size()) != LZMA_OK) {
    return formatError("LZMA properties");
  }
  // Nothing in the header refers further back than its own start: a larger
  // dictionary would only be memory, and a hostile one a great deal of it.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  // A 64 MiB dictionary for a header of 10000 bytes is cut to 10000; for a header of 500 bytes it
  // becomes LZMA_DICT_SIZE_MIN, the least liblzma accepts.
  options->dict_size = static_cast<uint32_t>(std::min<uint64_t>(
      options->dict_size, std::max<uint64_t>(folder.unpackSize, LZMA_DICT_SIZE_MIN)));
  std::vector<uint8_t> packed(static_cast<size_t>(folder.packSize));
  std::vector<uint8_t> header(static_cast<size_t>(folder.unpackSize));
  Status read = readExactly(input, packed, folder.packOffset);
  if (!read.ok()) {
    free(filters[0].options);
    return read;
  }
  // LZMA1 has no end marker here: the unpacked size ends it, so the decode
  // stops with the output full, whatever liblzma would say after it.
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret decoded = lzma_raw_decoder(&stream, filters);
  free(filters[0].options);
  stream.next_in = packed.data();
  stream.avail_in = packed.size();
  stream.next_out = header.data();
  stream.avail_out = header.size();
  while (decoded == LZMA_OK && stream.avail_out > 0) decoded = lzma_code(&stream, LZMA_FINISH);
  lzma_end(&stream);
  // Packed data that runs out early makes lzma_code return an error with room left in the output,
  // so a full output is required as well as a good return code.
  if (stream.avail_out != 0 || (decoded != LZMA_OK && decoded != LZMA_STREAM_END)) {
    return formatError("the encoded header does not decode");
  }
  // The CRC is optional in the format, so its absence is no fault.
  if (folder.crc && crcOf(header) != *folder.crc) return formatError("encoded header CRC");
  return header;
}

}  // namespace

// Works inward from the fixed 32 bytes at the start: they locate the next header, which describes
// everything else. Each part is checked against its CRC before it is parsed.
Result<SevenZipLayout> readSevenZipLayout(ArchiveInput& input) {
  const uint64_t fileSize = static_cast<uint64_t>(std::max<int64_t>(input.size(), 0));
  std::array<uint8_t, kSignatureHeaderSize> start{};
  if (fileSize < start.size()) return formatError("not a 7z archive");
  if (Status s = readExactly(input, start, 0); !s.ok()) return s;
  if (!std::equal(kSignature.begin(), kSignature.end(), start.begin())) {
    return formatError("not a 7z archive");
  }
  // Skips the signature and the two version bytes. From here come the start header's CRC at byte
  // 8, then the next header's offset at 12, size at 20 and CRC at 28.
  SevenZipCursor startHeader(std::span<const uint8_t>(start).subspan(8));
  const uint32_t startCrc = startHeader.u32();
  if (crcOf(std::span<const uint8_t>(start).subspan(kStartHeaderOffset)) != startCrc) {
    return formatError("start header CRC");
  }
  const uint64_t nextOffset = startHeader.u64();
  const uint64_t nextSize = startHeader.u64();
  const uint32_t nextCrc = startHeader.u32();
  const uint64_t room = fileSize - kSignatureHeaderSize;
  // Subtracts only after nextOffset is known to fit, so nothing wraps. In a file of 1000 bytes
  // room is 968, and an offset of 900 leaves at most 68 bytes for the header.
  if (nextOffset > room || nextSize > room - nextOffset || nextSize > kMaxHeaderBytes) {
    return formatError("next header out of bounds");
  }
  if (nextSize == 0) return SevenZipLayout{};  // an empty archive
  std::vector<uint8_t> header(static_cast<size_t>(nextSize));
  if (Status s =
          readExactly(input, header, static_cast<int64_t>(kSignatureHeaderSize + nextOffset));
      !s.ok()) {
    return s;
  }
  if (crcOf(header) != nextCrc) return formatError("next header CRC");
  SevenZipCursor cursor(header);
  const uint8_t id = cursor.byte();
  if (id == kHeader) return readHeader(cursor, fileSize);
  if (id != kEncodedHeader) return formatError("unknown next header");
  Result<std::vector<uint8_t>> unpacked = unpackHeader(input, cursor);
  if (!unpacked.ok()) return unpacked.status();
  // The cursor only views the bytes, so `unpacked` has to live until readHeader returns.
  SevenZipCursor plain(*unpacked);
  // One level of packing is accepted: an encoded header inside an encoded header ends here.
  if (plain.byte() != kHeader) return formatError("the encoded header holds no header");
  return readHeader(plain, fileSize);
}

}  // namespace patcher::archive
