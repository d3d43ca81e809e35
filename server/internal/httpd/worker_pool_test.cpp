#include "httpd/worker_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

namespace pellucine::httpd {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPoolTest, BlockedWorkersDoNotStarveNewWorkAndIdleThreadsEnd) {
  WorkerPool pool(100, 200ms, 1, {});
  // More long tasks than the pool starts eagerly, all stuck until released.
  const int stuck = 40;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::latch started(stuck);
  for (int i = 0; i < stuck; ++i) {
    pool.Submit([&started, released] {
      started.count_down();
      released.wait();
    });
  }
  for (int i = 0; i < 100 && !started.try_wait(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(started.try_wait()) << "the pool did not grow past its eager threads";
  std::promise<void> quick;
  pool.Submit([&quick] { quick.set_value(); });
  EXPECT_EQ(quick.get_future().wait_for(2s), std::future_status::ready);
  EXPECT_GT(pool.Threads(), static_cast<size_t>(stuck));
  release.set_value();
  // Idle threads end, down to the one kept.
  for (int i = 0; i < 50 && pool.Threads() > 1; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pool.Threads(), 1u);
}

}  // namespace
}  // namespace pellucine::httpd
