// Every way in which the .xz decoder and the raw LZMA stream decoder refuse
// their input, and the one place where each becomes its text. Input that ends too early is not among them:
// it is unexpectedEofError(), the program's common text for a short read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "patcher/status/status.h"

namespace patcher::xz {

// In the order of a stream's layout, from its header to its footer.
enum class XzError : uint8_t {
  kOutOfMemory,  // the decoded data does not fit in memory

  // Around and between streams.
  kStreamPadding,  // four zero bytes where a stream must begin

  // Stream header and footer.
  kHeaderMagic,     // a stream does not begin with the header magic
  kHeaderChecksum,  // the CRC-32 of the header's stream flags
  kInvalidFlags,    // a reserved flags bit, or a check type this decoder lacks

  // Block header.
  kBlockHeaderChecksum,       // the block header's CRC-32
  kReservedBlockFlags,        // a reserved bit of the block flags
  kUvarintOverflow,           // an integer of more than ten bytes or 64 bits (index too)
  kBlockSizeOverflow,         // a stated size of 2^63 or more
  kFilterCount,               // more than one filter
  kFilterId,                  // a filter other than LZMA2
  kReservedFilterId,          // a filter ID of 2^62 or more
  kFilterPropertiesSize,      // LZMA2 properties not one byte long
  kDictSizeProperty,          // a dictionary-size property above 40
  kBlockHeaderPadding,        // a non-zero byte in the header's padding
  kBlockHeaderFieldsTooLong,  // the fields run into the CRC-32

  // LZMA2 chunks.
  kChunkControl,           // a control byte from 0x03 to 0x7F
  kChunkOrder,             // a chunk that its predecessors do not allow
  kLzmaProperties,         // an LZMA properties byte above 224
  kRangeDecoderStart,      // the range coder's first five bytes
  kMatchDistance,          // a match before the dictionary or beyond its size
  kDataAfterEndMarker,     // an end marker that leaves the range coder unfinished
  kChunkUncompressedSize,  // a chunk's data decodes to another size than stated
  kChunkCompressedSize,    // a chunk's data takes another size than stated

  // A raw LZMA stream (raw_lzma.h), whose sizes its container states; the
  // chunk texts above serve it too.
  kRawCompressedSize,  // the stream is complete before its data is used up
  kRawInputEnded,      // the data is used up before the stream is complete

  // Block.
  kBlockUncompressedSize,  // the block decodes to another size than its header states
  kBlockCompressedSize,    // the block takes another size than its header states
  kBlockPadding,           // a non-zero byte of block padding
  kBlockChecksum,          // the stored check differs from the decoded data's

  // Index.
  kRecordCountOverflow,       // a record count of 2^63 or more
  kRecordCount,               // record count (%d) differs from the blocks (%d)
  kUnpaddedSizeOverflow,      // a record's unpadded size of 2^63 or more
  kUncompressedSizeOverflow,  // a record's uncompressed size of 2^63 or more
  kIndexPadding,              // a non-zero byte of index padding
  kIndexChecksum,             // the index's CRC-32
  kRecordMismatch,            // record %d: the block as decoded (%v), the record (%v)

  // Stream footer (and kInvalidFlags).
  kFooterMagic,         // the footer's magic bytes
  kFooterChecksum,      // the footer's CRC-32
  kFooterFlags,         // the footer's flags differ from the header's
  kFooterBackwardSize,  // the stated index size differs from the index read
};

// The text of `error` exactly as the user sees it, before the caller's
// context. Each %d or %v in it is replaced by the next of `args` in turn.
Status xzError(XzError error, std::initializer_list<std::string_view> args = {});

}  // namespace patcher::xz
