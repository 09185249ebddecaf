#include "patcher/fileops/overlap.h"

#include <system_error>
#include <thread>
#include <utility>

namespace patcher::fileops {

Status readOverlapped(std::span<uint8_t> first, std::span<uint8_t> second,
                      const std::function<Result<size_t>(std::span<uint8_t>)>& read,
                      const std::function<Status(std::span<const uint8_t>)>& consume) {
  const std::span<uint8_t> buffers[2] = {first, second};
  std::thread helper;
  Status consumed;  // the helper's result, read only after it is joined
  // Every return waits for the helper first: it uses the buffers.
  auto previous = [&] {
    if (helper.joinable()) helper.join();
    return std::exchange(consumed, Status());
  };
  for (int current = 0;; current ^= 1) {
    Result<size_t> n = read(buffers[current]);
    if (Status s = previous(); !s.ok()) return s;
    if (!n.ok()) return n.status();
    if (*n == 0) return Status();
    const std::span<const uint8_t> block = buffers[current].first(*n);
    try {
      helper = std::thread([&consumed, &consume, block] { consumed = consume(block); });
    } catch (const std::system_error&) {
      // No thread to be had: the block is consumed here, as it would be in turn.
      if (Status s = consume(block); !s.ok()) return s;
    }
  }
}

}  // namespace patcher::fileops
