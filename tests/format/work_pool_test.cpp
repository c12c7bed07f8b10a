#include "format/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace tarnvault {
namespace {

TEST(WorkPool, RunsEveryTaskSubmittedBeforeItIsDestroyed) {
  for (unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> done{0};
    {
      WorkPool pool(threads);
      EXPECT_EQ(pool.size(), WorkPool::Resolve(threads));
      EXPECT_GE(pool.size(), 1u);
      for (int i = 0; i < 1000; ++i) pool.Submit([&done] { done.fetch_add(1); });
    }
    EXPECT_EQ(done.load(), 1000);
  }
}

TEST(WorkPool, RunsTasksSideBySide) {
  // The first task can only finish once the second has started: a pool
  // that ran one task at a time would never get there.
  WorkPool pool(2);
  std::promise<void> second_started;
  std::future<void> started = second_started.get_future();
  std::promise<bool> first_saw;
  std::future<bool> result = first_saw.get_future();
  pool.Submit([&] {
    first_saw.set_value(started.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
  });
  pool.Submit([&] { second_started.set_value(); });
  EXPECT_TRUE(result.get());
}

}  // namespace
}  // namespace tarnvault
