#include "patcher/fileops/overlap.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace patcher::fileops {
namespace {

// One helper thread that consumes the blocks handed to it, one at a time.
class Consumer {
 public:
  explicit Consumer(const std::function<Status(std::span<const uint8_t>)>& consume)
      : consume_(consume), thread_([this] { run(); }) {}
  ~Consumer() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Waits for the block handed over before, if any, to be consumed: its result.
  Status finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !block_; });
    return std::exchange(result_, Status());
  }
  // Hands over a block; finish() first.
  void start(std::span<const uint8_t> block) {
    {
      const std::lock_guard lock(mutex_);
      block_ = block;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || block_; });
      if (!block_) return;  // stopping, with nothing left to consume
      const std::span<const uint8_t> block = *block_;
      lock.unlock();
      Status result = consume_(block);
      lock.lock();
      result_ = std::move(result);
      block_.reset();
      changed_.notify_all();
    }
  }

  const std::function<Status(std::span<const uint8_t>)>& consume_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::span<const uint8_t>> block_;  // handed over, not yet consumed
  Status result_;          // the last consumption's, until finish() takes it
  bool stopping_ = false;  // set when no more blocks come
  std::thread thread_;     // started last, once the state above exists
};

}  // namespace

Status readOverlapped(std::span<uint8_t> first, std::span<uint8_t> second,
                      const std::function<Result<size_t>(std::span<uint8_t>)>& read,
                      const std::function<Status(std::span<const uint8_t>)>& consume) {
  std::optional<Consumer> consumer;
  try {
    consumer.emplace(consume);
  } catch (const std::system_error&) {
    return readInTurn(first, read, consume);  // no thread to be had
  }
  const std::span<uint8_t> buffers[2] = {first, second};
  for (int current = 0;; current ^= 1) {
    Result<size_t> n = read(buffers[current]);
    if (Status s = consumer->finish(); !s.ok()) return s;
    if (!n.ok()) return n.status();
    if (*n == 0) return Status();
    consumer->start(buffers[current].first(*n));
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
