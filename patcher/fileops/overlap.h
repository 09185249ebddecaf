// Reading a decoded track while the block read before it is hashed or
// written, so that a decoder (an archive member's, an ECM file's, a CHD's)
// and the digest or the copy share the work of two cores instead of taking
// turns on one; and the plain loop for a track that is only read.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "patcher/status/status.h"

namespace patcher::fileops {

// Fills `first` and `second` in turn with `read` (0 bytes: the end) on this
// thread while `consume` takes the block read before on a helper thread.
// Blocks are consumed in the order read, and the loop ends with the error
// the reads and consumptions one after another would have met first: a
// block's consumption fails before the next block's read.
Status readOverlapped(std::span<uint8_t> first, std::span<uint8_t> second,
                      const std::function<Result<size_t>(std::span<uint8_t>)>& read,
                      const std::function<Status(std::span<const uint8_t>)>& consume);

// The same on this thread alone: each block read into `buffer`, then consumed.
Status readInTurn(std::span<uint8_t> buffer,
                  const std::function<Result<size_t>(std::span<uint8_t>)>& read,
                  const std::function<Status(std::span<const uint8_t>)>& consume);

}  // namespace patcher::fileops
