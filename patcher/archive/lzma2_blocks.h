// An LZMA2 stream cut, by its chunk headers alone, into blocks that decode
// on their own: each begins where the encoder reset the dictionary (an
// uncompressed chunk that resets it, or an LZMA chunk that resets it with
// new properties), so nothing before it is ever referred to. A stream that
// a multithreaded encoder wrote has one such reset per block it encoded;
// decoding the blocks side by side gives the same bytes as decoding the
// stream in one go. Walking the headers reads a few bytes per chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "patcher/archive/archive_reader.h"
#include "patcher/status/status.h"

namespace patcher::archive {

struct Lzma2Block {
  int64_t packOffset = 0;     // of its first chunk header, in the input
  int64_t packSize = 0;       // its chunks, without the stream's end marker
  uint64_t unpackOffset = 0;  // of its first byte in the unpacked stream
  uint64_t unpackSize = 0;
};

// The blocks of the LZMA2 stream of `packSize` bytes at `packOffset` of
// `input`, which must unpack to exactly `unpackSize` bytes. Errors of kind
// kFormat ("LZMA2 chunks: CAUSE": a control byte no chunk has, a chunk past
// the stream's end, a first chunk that resets nothing, sizes that do not
// add up; texts for tests only, as for the 7z layout), and the input's own.
Result<std::vector<Lzma2Block>> lzma2Blocks(ArchiveInput& input, int64_t packOffset,
                                            int64_t packSize, uint64_t unpackSize);

}  // namespace patcher::archive
