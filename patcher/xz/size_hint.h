// Up-front sizing of the result from the sizes that the data itself states,
// so the output is allocated once instead of growing by copies. The sizes are
// only hints: decoding verifies them and the buffer still grows if they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace patcher::xz {

// Whether `compressedBytes` could possibly decode to `decoded` bytes: at most
// 8192 times as many. LZMA2 cannot beat roughly 7000:1 (even the longest
// repeated match, 273 bytes, costs about 0.3 bits, and each chunk of at most
// 2 MiB has its header), so a larger claim, beyond that ceiling and a margin,
// is a lie not worth memory.
bool isPlausibleDecodedSize(uint64_t decoded, uint64_t compressedBytes);

// The total uncompressed size that the indexes of all streams in `data`
// claim, read from the back without decoding; 0 when they cannot be read or
// the claim is implausible.
uint64_t statedDecodedSize(std::span<const uint8_t> data);
// The same from the last bytes of an input of `inputSize` bytes, `tail`:
// also 0 when a footer or index it needs lies before them.
uint64_t statedDecodedSize(std::span<const uint8_t> tail, uint64_t inputSize);

}  // namespace patcher::xz
