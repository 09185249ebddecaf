#include "patcher/fileops/overlap.h"

#include "patcher/parallel/worker_pool.h"

namespace patcher::fileops {

Status readOverlapped(std::span<uint8_t> first, std::span<uint8_t> second,
                      const std::function<Result<size_t>(std::span<uint8_t>)>& read,
                      const std::function<Status(std::span<const uint8_t>)>& consume) {
  // One helper thread consumes a block while the next is read here.
  parallel::WorkerPool helper(1);
  if (helper.threads() == 0) return readInTurn(first, read, consume);  // no thread to be had
  const std::span<uint8_t> buffers[2] = {first, second};
  for (int current = 0;; current ^= 1) {
    Result<size_t> n = read(buffers[current]);
    // The block read before is consumed by now, its result taken once.
    if (Status s = helper.finish(); !s.ok()) return s;
    if (!n.ok()) return n.status();
    if (*n == 0) return Status();
    const std::span<const uint8_t> block = buffers[current].first(*n);
    helper.start(1, [&consume, block](size_t, unsigned) { return consume(block); });
  }
}

Status readInTurn(std::span<uint8_t> buffer,
                  const std::function<Result<size_t>(std::span<uint8_t>)>& read,
                  const std::function<Status(std::span<const uint8_t>)>& consume) {
  for (;;) {
    Result<size_t> n = read(buffer);
    if (!n.ok()) return n.status();
    if (*n == 0) return Status();
    if (Status s = consume(buffer.first(*n)); !s.ok()) return s;
  }
}

}  // namespace patcher::fileops
