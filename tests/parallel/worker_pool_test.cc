// WorkerPool on its own: every item done once whatever the number of
// threads, the lowest failed item's error given to the owner once, and a
// system that refuses threads leaving the same work to fewer of them.
#include "patcher/parallel/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <system_error>
#include <vector>

namespace patcher::parallel::testing_pool {
namespace {

constexpr size_t kItems = 500;

// A starter that lets `allowed` threads start and refuses every one after,
// as a system out of threads does.
ThreadStarter refusingAfter(unsigned allowed, unsigned& asked) {
  return [allowed, &asked](std::function<void()> body) {
    if (asked++ >= allowed) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
}

// Runs one job of kItems items, each writing its own result and counting
// its runs, and checks the thread numbers it was given.
std::vector<uint64_t> runJob(WorkerPool& pool, std::vector<int>& runs) {
  std::vector<uint64_t> results(kItems);
  runs.assign(kItems, 0);
  std::atomic<bool> threadInRange{true};
  pool.start(kItems, [&](size_t item, unsigned thread) {
    if (thread > pool.threads()) threadInRange = false;
    results[item] = uint64_t{item} * item + 7;
    ++runs[item];
    return Status();
  });
  EXPECT_TRUE(pool.finish().ok());
  EXPECT_TRUE(threadInRange);
  return results;
}

TEST(WorkerPool, SameResultsForAnyNumberOfThreads) {
  std::vector<uint64_t> expected;
  for (unsigned threads : {0u, 1u, 2u, 7u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (int job = 0; job < 3; ++job) {
      std::vector<int> runs;
      const std::vector<uint64_t> results = runJob(pool, runs);
      if (expected.empty()) expected = results;
      EXPECT_EQ(results, expected);
      EXPECT_EQ(runs, std::vector<int>(kItems, 1)) << "an item ran other than once";
    }
  }
}

TEST(WorkerPool, LowestFailedItemReachesTheOwnerOnce) {
  for (unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WorkerPool pool(threads);
    std::atomic<size_t> ran{0};
    pool.start(kItems, [&](size_t item, unsigned) {
      ++ran;
      if (item == 401 || item == 37 || item == 250) {
        return Status::error("item " + std::to_string(item) + " failed");
      }
      return Status();
    });
    const Status failed = pool.finish();
    EXPECT_EQ(failed.message(), "item 37 failed");
    EXPECT_EQ(ran, kItems) << "a failure stops no other item";
    EXPECT_TRUE(pool.finish().ok()) << "given a second time";
    pool.start(3, [](size_t, unsigned) { return Status(); });
    EXPECT_TRUE(pool.finish().ok()) << "carried into the next job";
  }
}

TEST(WorkerPool, NoJobFinishesAtOnce) {
  WorkerPool pool(2);
  EXPECT_TRUE(pool.finish().ok());
  pool.start(0, [](size_t, unsigned) { return Status::error("never run"); });
  EXPECT_TRUE(pool.finish().ok());
}

TEST(WorkerPool, RefusedThreadsLeaveTheWorkToFewer) {
  struct Case {
    unsigned asked;
    unsigned allowed;
    unsigned started;
  };
  const Case cases[] = {
      {4, 0, 0},  // no thread at all: the owner does every item in finish
      {4, 1, 1},
      {4, 3, 3},
      {2, 5, 2},  // nothing refused
  };
  std::vector<int> runs;
  WorkerPool reference(0);
  const std::vector<uint64_t> expected = runJob(reference, runs);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allowed) + " of " + std::to_string(c.asked) + " threads");
    unsigned tried = 0;
    WorkerPool pool(c.asked, refusingAfter(c.allowed, tried));
    EXPECT_EQ(pool.threads(), c.started);
    EXPECT_EQ(tried, std::min(c.asked, c.allowed + 1)) << "tried again after a refusal";
    EXPECT_EQ(runJob(pool, runs), expected);
    EXPECT_EQ(runs, std::vector<int>(kItems, 1));
  }
}

}  // namespace
}  // namespace patcher::parallel::testing_pool
