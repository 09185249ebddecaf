#include "patcher/xz/block_decoder.h"

#include <algorithm>
#include <limits>

#include "patcher/xz/block_header.h"
#include "patcher/xz/block_input.h"
#include "patcher/xz/size_hint.h"
#include "patcher/xz/xz_error.h"

namespace patcher::xz {

using enum XzError;

Status decodeBlock(std::span<const uint8_t> data, size_t& pos, CheckType check, Lzma2Decoder& lzma2,
                   OutputBuffer& out, BlockRecord& record) {
  const size_t headerSize = (size_t{data[pos]} + 1) * 4;
  if (data.size() - pos < headerSize) return unexpectedEofError();
  Result<BlockHeader> header = parseBlockHeader(data.subspan(pos, headerSize));
  if (!header.ok()) return header.status();
  pos += headerSize;

  BlockInput in{data, pos, data.size(), false};
  if (header->compressedSize && *header->compressedSize <= data.size() - pos) {
    in.limit = pos + static_cast<size_t>(*header->compressedSize);
    in.limitIsStatedSize = true;
  }
  const size_t outStart = out.size();
  size_t outLimit = std::numeric_limits<size_t>::max();
  if (header->uncompressedSize) {
    const uint64_t stated = *header->uncompressedSize;
    if (stated <= outLimit - outStart) outLimit = outStart + static_cast<size_t>(stated);
    if (isPlausibleDecodedSize(stated, data.size() - pos)) {
      out.reserveHint(outStart + static_cast<size_t>(stated));
    }
  }

  lzma2.startBlock(header->dictSize, outStart);
  BlockCheck blockCheck(check);
  for (bool ended = false; !ended;) {
    const size_t chunkStart = out.size();
    if (Status s = lzma2.decodeChunk(in, out, outLimit, ended); !s.ok()) return s;
    blockCheck.update({out.data() + chunkStart, out.size() - chunkStart});
  }

  const uint64_t compressed = in.pos - pos;
  const uint64_t produced = out.size() - outStart;
  if (header->uncompressedSize && produced != *header->uncompressedSize) {
    return xzError(kBlockUncompressedSize);
  }
  if (header->compressedSize && compressed != *header->compressedSize) {
    return xzError(kBlockCompressedSize);
  }
  pos = in.pos;

  for (uint64_t n = headerSize + compressed; n % 4 != 0; ++n, ++pos) {
    if (pos == data.size()) return unexpectedEofError();
    if (data[pos] != 0) return xzError(kBlockPadding);
  }
  const size_t storedSize = checkSize(check);
  if (data.size() - pos < storedSize) return unexpectedEofError();
  const Result<bool> checked = blockCheck.matches(data.subspan(pos, storedSize));
  if (!checked.ok()) return checked.status();
  if (!checked.value()) return xzError(kBlockChecksum);
  pos += storedSize;

  record.unpaddedSize = headerSize + compressed + storedSize;
  record.uncompressedSize = produced;
  return Status();
}

}  // namespace patcher::xz
