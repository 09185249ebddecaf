// Work on independent hunks spread over threads: the CHD writer's
// compression and the reader's decoding.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace patcher::chd {

// One thread per core, at least one.
inline unsigned coreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// Runs work(item, thread) for every item below `count` on up to `threads`
// threads, this one among them (thread 0). Items are taken in turn, so the
// result must not depend on which thread takes which; `thread` only picks
// per-thread state.
template <typename Work>
void forEachItem(size_t count, unsigned threads, const Work& work) {
  std::atomic<size_t> next{0};
  auto run = [&](unsigned thread) {
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i, thread);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads && t < count; ++t) helpers.emplace_back(run, t);
  run(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace patcher::chd
