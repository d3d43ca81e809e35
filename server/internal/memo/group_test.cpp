/*
 * Tests memo::Do and memo::Load. Concurrent callers share one loader call; failures are shared but
 * not cached; a caller that gives up, or arrives already cancelled, does not stop its flight.
 * Timeout bounds a flight, destroying the Group cancels and joins its flights, and each map gets
 * flights of its own. Latches hold loaders at known points, so the tests can act while a flight is
 * still running.
 */
#include "memo/group.h"

#include <atomic>
#include <barrier>
#include <latch>

#include <gtest/gtest.h>

namespace pellucine::memo {
namespace {

using core::Context;
using core::Result;

TEST(GroupTest, TenConcurrentLoadsCallTheLoaderOnce) {
  Map<std::string, int> m(std::chrono::minutes(1), 10);
  Group g;
  std::atomic<int> calls{0};
  std::latch release(1);
  std::vector<std::optional<Result<int>>> results(10);
  {
    // The jthreads join as this block ends, so every result is filled in before the checks below.
    std::vector<std::jthread> callers;
    for (int i = 0; i < 10; ++i) {
      callers.emplace_back([&, i] {
        results[i] = Load<std::string, int>(Context::Background(), m, g, "k", [&](const Context&) -> Result<int> {
          ++calls;
          release.wait();
          return 42;
        });
      });
    }
    // Callers that arrive after the flight has stored the value are served
    // from the map; either way the loader must run once.
    while (calls.load() == 0) std::this_thread::yield();
    // Frees the single loader; until then every caller is waiting on the flight or will be served
    // from the map.
    release.count_down();
  }
  EXPECT_EQ(calls.load(), 1);
  for (auto& r : results) {
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(**r, 42);
  }
  EXPECT_EQ(m.Get("k"), 42);
}

TEST(GroupTest, FailuresAreSharedAndNotStored) {
  Map<int64_t, int> m(std::chrono::minutes(1), 10);
  Group g;
  std::atomic<int> calls{0};
  auto failing = [&](const Context&) -> Result<int> {
    ++calls;
    return core::Fail("upstream down");
  };
  // The loader's error reaches the caller unchanged, and the map stays empty, since only successes
  // are stored.
  auto r = Load<int64_t, int>(Context::Background(), m, g, 5, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "upstream down");
  EXPECT_EQ(m.Len(), 0);
  // Nothing was cached, so the next Load runs its own loader, and the call count reaches 2.
  auto again = Load<int64_t, int>(Context::Background(), m, g, 5, [&](const Context&) -> Result<int> {
    ++calls;
    return 7;
  });
  EXPECT_EQ(again.value(), 7);
  EXPECT_EQ(calls.load(), 2);
  // A cached value skips the loader and the group.
  auto cached = Load<int64_t, int>(Context::Background(), m, g, 5, failing);
  EXPECT_EQ(cached.value(), 7);
  EXPECT_EQ(calls.load(), 2);
}

TEST(GroupTest, ACallerThatGivesUpDoesNotStopTheLoad) {
  Map<std::string, std::string> m(std::chrono::minutes(1), 10);
  Group g;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::latch started(1), proceed(1);
  std::atomic<bool> loader_saw_cancel{false};
  std::jthread caller([&] {
    auto r = Load<std::string, std::string>(ctx, m, g, "k", [&](const Context& fctx) -> Result<std::string> {
      started.count_down();
      proceed.wait();
      loader_saw_cancel = fctx.Done();
      return std::string("value");
    });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(core::kCanceled));
  });
  started.wait();
  // The caller is joined before proceed is released, so Do must have returned kCanceled while the
  // loader was still blocked.
  cancel();
  caller.join();
  proceed.count_down();
  // The value lands in the map once the flight finishes.
  while (g.InFlight() != 0) std::this_thread::yield();
  EXPECT_EQ(m.Get("k"), "value");
  // The flight runs under the group's context, not the caller's, so cancel never reached the
  // loader.
  EXPECT_FALSE(loader_saw_cancel.load());
}

TEST(GroupTest, EndedContextStillStartsTheFlight) {
  Group g;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  std::latch ran(1);
  std::latch finish(1);
  // The context is cancelled before Do is called, yet Do still registers and starts the flight,
  // then returns kCanceled.
  auto r = Do<int>(ctx, g, "k", [&](const Context&) -> Result<int> {
    ran.count_down();
    finish.wait();
    return 1;
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(core::kCanceled));
  ran.wait();  // the loader ran although the caller had given up
  // The Group joins its flight threads on destruction, and this loader ignores its context, so
  // without this count_down the test would never end.
  finish.count_down();
}

TEST(GroupTest, TimeoutBoundsTheFlight) {
  Group g(std::chrono::milliseconds(30));
  // The caller's Background context never ends, so the DeadlineExceeded error can only come from
  // the flight's 30 ms context.
  auto r = Do<int>(Context::Background(), g, "slow", [](const Context& fctx) -> Result<int> {
    fctx.Wait();
    return std::unexpected(*fctx.Err());
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(core::kDeadlineExceeded));
}

TEST(GroupTest, DestroyingTheGroupCancelsAndJoinsFlights) {
  std::atomic<bool> ended{false};
  {
    Group g;
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    cancel();
    (void)Do<int>(ctx, g, "k", [&](const Context& fctx) -> Result<int> {
      fctx.Wait();
      ended = true;
      return 0;
    });
  }
  EXPECT_TRUE(ended.load());
}

TEST(GroupTest, TwoMapsNeverShareAFlight) {
  Map<std::string, int> a(std::chrono::minutes(1), 10), b(std::chrono::minutes(1), 10);
  Group g;
  std::latch started(1), release(1);
  std::jthread first([&] {
    // Load keys a flight by the map's address and the key, so "k" in a and "k" in b get separate
    // flights.
    auto r = Load<std::string, int>(Context::Background(), a, g, "k", [&](const Context&) -> Result<int> {
      started.count_down();
      release.wait();
      return 1;
    });
    EXPECT_EQ(r.value(), 1);
  });
  started.wait();
  // Same key, other map, while the first flight is still running.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(5));
  auto rb = Load<std::string, int>(ctx, b, g, "k", [](const Context&) -> Result<int> { return 2; });
  release.count_down();
  first.join();
  EXPECT_EQ(rb.value(), 2);
  EXPECT_EQ(a.Get("k"), 1);
  EXPECT_EQ(b.Get("k"), 2);
}

}  // namespace
}  // namespace pellucine::memo
