// Work on independent hunks spread over threads: the CHD writer's
// compression and the reader's decoding.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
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

// Threads that live as long as the pool and run one job at a time in the
// background: work(item, thread) for every item of the job, `thread` from 1
// to the pool's size. The thread that waits for a job takes its items too,
// as thread 0, so no core idles while the job's owner has nothing else to do.
// Items are taken in turn, as in forEachItem. One thread owns the pool: it
// alone calls start and finish.
class WorkerPool {
 public:
  using Work = std::function<void(size_t item, unsigned thread)>;

  explicit WorkerPool(unsigned threads) {
    for (unsigned t = 1; t <= threads; ++t) threads_.emplace_back([this, t] { serve(t); });
  }
  ~WorkerPool() {
    finish();
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts `count` items of `work` and returns at once; the job before must
  // be finished.
  void start(size_t count, Work work) {
    {
      std::unique_lock lock(mutex_);
      // A thread may have joined the last job after it was done, finding
      // nothing left; it reads the job's fields until it leaves.
      idle_.wait(lock, [&] { return busy_ == 0; });
      work_ = std::move(work);
      count_ = count;
      next_.store(0);
      finished_ = 0;
      ++job_;
    }
    wake_.notify_all();
  }

  // Waits until every item of the job started last is done, taking items
  // meanwhile. Nothing happens when no job is running.
  void finish() {
    size_t done = takeItems(0);
    std::unique_lock lock(mutex_);
    finished_ += done;
    // Also waits for the threads that joined the job to leave it, so that the
    // next start changes nothing they still read.
    idle_.wait(lock, [&] { return finished_ == count_ && busy_ == 0; });
  }

 private:
  size_t takeItems(unsigned thread) {
    size_t done = 0;
    for (size_t i; (i = next_.fetch_add(1)) < count_; ++done) work_(i, thread);
    return done;
  }

  void serve(unsigned thread) {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || job_ != seen; });
      if (stop_) return;
      seen = job_;
      ++busy_;
      lock.unlock();
      const size_t done = takeItems(thread);
      lock.lock();
      finished_ += done;
      --busy_;
      if (busy_ == 0) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a job started, or the pool stops
  std::condition_variable idle_;  // the job is done and no thread is in it
  Work work_;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  size_t finished_ = 0;
  unsigned busy_ = 0;  // threads inside the job
  uint64_t job_ = 0;   // how many jobs were started
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace patcher::chd
