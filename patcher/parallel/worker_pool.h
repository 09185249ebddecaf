// The program's threads: how many (coreCount) and the one pool that starts
// them (WorkerPool), used by the CHD reader to decode hunks ahead, by the
// CHD writer for the helpers that compress its hunks, by the decode of a
// solid 7z's blocks, by the digest beside a track's reads, by the check of
// a mismatching dump's sectors, and by mkpatch to compress its streams side
// by side. A system that refuses a thread costs
// speed, never the run: the pool goes on with the threads it has, down to
// none, and the work is the same.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "patcher/status/status.h"

namespace patcher::parallel {

// One thread per core, at least one: every "one per core" of the program.
inline unsigned coreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// Starts a thread running `body`, or throws std::system_error when the
// system has no thread to give, as std::thread's constructor does.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
inline std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }

// Threads that live as long as the pool and run one job at a time in the
// background: work(item, thread) for every item of the job, `thread` from 1
// to threads(). The owner's finish takes the job's items too, as thread 0,
// so no core idles while the owner waits, and a pool without threads still
// does all of the job there. Items are handed out in increasing order but
// run at once on several threads, so the result must not depend on which
// thread takes which; `thread` only picks per-thread state. One thread owns
// the pool: it alone calls start and finish.
class WorkerPool {
 public:
  // The item's outcome. It must not throw.
  using Work = std::function<Status(size_t item, unsigned thread)>;

  // Up to `threads` threads, fewer when `start` fails for one (none is then
  // tried after it).
  explicit WorkerPool(unsigned threads, const ThreadStarter& start = startThread) {
    for (unsigned t = 1; t <= threads; ++t) {
      try {
        threads_.push_back(start([this, t] { serve(t); }));
      } catch (const std::system_error&) {
        break;  // no room for another thread: the ones started do the same work
      }
    }
  }
  ~WorkerPool() {
    (void)finish();
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads that were started, the owner's not counted.
  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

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
      failedItem_ = kNoItem;
      failure_ = Status();
      ++job_;
    }
    wake_.notify_all();
  }

  // Waits until every item of the job started last is done, taking items
  // meanwhile. Its result: the failure of the job's lowest-numbered item
  // that failed (so the same for any number of threads), given once: ok
  // when no job is running or it was already returned.
  Status finish() {
    const size_t done = takeItems(0);
    std::unique_lock lock(mutex_);
    finished_ += done;
    // Also waits for the threads that joined the job to leave it, so that the
    // next start changes nothing they still read.
    idle_.wait(lock, [&] { return finished_ == count_ && busy_ == 0; });
    failedItem_ = kNoItem;
    return std::exchange(failure_, Status());
  }

 private:
  static constexpr size_t kNoItem = std::numeric_limits<size_t>::max();

  size_t takeItems(unsigned thread) {
    size_t done = 0;
    for (size_t i; (i = next_.fetch_add(1)) < count_; ++done) {
      Status s = work_(i, thread);
      if (s.ok()) continue;
      std::lock_guard lock(mutex_);
      if (i < failedItem_) {
        failedItem_ = i;
        failure_ = std::move(s);
      }
    }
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

  // Guards the fields below, but for next_ (atomic) and threads_ (the owner's).
  std::mutex mutex_;
  // Signalled under mutex_ when start begins a job, and when the pool stops.
  std::condition_variable wake_;
  // Signalled under mutex_ when the last thread inside a job leaves it.
  std::condition_variable idle_;
  // The job's work and item count: set by start only while busy_ is 0 (under
  // mutex_), then read without it by the threads in the job and by finish.
  Work work_;
  size_t count_ = 0;
  // The next item to hand out: reset by start, then taken by fetch_add
  // without the lock; it runs past count_ as threads find the job empty.
  std::atomic<size_t> next_{0};
  // Items of the job done, added by each thread as it leaves the job and by
  // finish for its own; reset by start. mutex_.
  size_t finished_ = 0;
  // Threads inside the job: raised as one joins, lowered as it leaves. mutex_.
  unsigned busy_ = 0;
  // Jobs started so far: raised by start, so a waiting thread sees a new job. mutex_.
  uint64_t job_ = 0;
  // The lowest item of the job that failed (kNoItem: none yet) and its
  // outcome: lowered as items fail, cleared by start and by finish, which
  // hands the outcome over. mutex_.
  size_t failedItem_ = kNoItem;
  Status failure_;
  // Set once, by the destructor, after the last job is finished. mutex_.
  bool stop_ = false;
  // The started threads: filled by the constructor, joined by the
  // destructor; touched by the owner only.
  std::vector<std::thread> threads_;
};

}  // namespace patcher::parallel
