/*
 * Checks the bus: delivery order and fields, one payload shared by every receiver, overflow of
 * ordinary and strict subscribers, filtering, unsubscribe before and after the Bus is destroyed,
 * waiting Receive with cancellation, concurrent churn, and the Event::For table. Drain empties a
 * queue without waiting and reads each payload as an int, using -1 when an event has none.
 */
#include "events/bus.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pellucine::events {
namespace {

std::vector<int> Drain(Queue& q) {
  std::vector<int> out;
  while (auto e = q.TryReceive()) out.push_back(e->Data ? e->Data->get<int>() : -1);
  return out;
}

TEST(BusTest, PublishWithoutSubscribersDoesNothing) {
  Bus bus;
  bus.Publish("scan.finished", nlohmann::json{{"id", 1}});
  EXPECT_EQ(bus.SubscriberCount(), 0u);
}

TEST(BusTest, SubscriberReceivesTypeDataAndAudienceInOrder) {
  Bus bus;
  auto [q, unsub] = bus.Subscribe();
  bus.Publish("rows.changed", nlohmann::json{{"user", 7}}, Audience{.UserID = 7, .Private = true});
  bus.Publish("activity.stopped", nlohmann::json(2));
  auto first = q->TryReceive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Type, "rows.changed");
  EXPECT_EQ((*first->Data)["user"], 7);
  ASSERT_TRUE(first->To);
  EXPECT_TRUE(first->To->Private);
  auto second = q->TryReceive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Type, "activity.stopped");
  EXPECT_FALSE(second->To);
  unsub();
}

TEST(BusTest, ReceiversShareOnePayload) {
  Bus bus;
  auto a = bus.Subscribe();
  auto b = bus.Subscribe();
  bus.Publish("x", nlohmann::json{{"k", "v"}});
  auto ea = a.queue->TryReceive();
  auto eb = b.queue->TryReceive();
  ASSERT_TRUE(ea && eb);
  // Equal pointers prove both receivers got the same payload object, not copies.
  EXPECT_EQ(ea->Data.get(), eb->Data.get());
}

TEST(BusTest, OrdinarySubscriberDropsWhenFullAndRecovers) {
  Bus bus;
  auto [q, unsub] = bus.Subscribe();
  // 70 events into 64 slots: 0 to 63 are kept and 64 to 69 are dropped.
  for (int i = 0; i < 70; ++i) bus.Publish("n", nlohmann::json(i));
  EXPECT_EQ(q->Size(), Bus::kQueueSize);
  ASSERT_EQ(q->TryReceive()->Data->get<int>(), 0);
  // Reading 0 freed one slot, so 100 fits. Drain then yields 1 to 63 (index 62 holds 63) and 100
  // last, 64 in all.
  bus.Publish("n", nlohmann::json(100));
  auto got = Drain(*q);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(got.front(), 1);
  EXPECT_EQ(got[62], 63);
  EXPECT_EQ(got.back(), 100);  // 64..69 were dropped, 100 arrived after a read
  EXPECT_FALSE(q->Ended());    // an ordinary queue is never closed
  unsub();
  EXPECT_FALSE(q->Ended());
  EXPECT_EQ(bus.SubscriberCount(), 0u);
}

TEST(BusTest, StrictSubscriberIsClosedByTheFirstOverflowingEvent) {
  Bus bus;
  auto [q, unsub] = bus.Stream([](const Event&) { return true; });
  for (int i = 0; i < 64; ++i) bus.Publish("n", nlohmann::json(i));
  EXPECT_FALSE(q->Ended());
  // 64 fills the queue, so it overflows and closes it. 65 then finds the subscriber closed and is
  // ignored.
  bus.Publish("n", nlohmann::json(64));  // the 65th accepted event ends the stream
  bus.Publish("n", nlohmann::json(65));
  auto got = Drain(*q);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(got.back(), 63);
  EXPECT_TRUE(q->Ended());
  // A default stop_token can never be stopped, so a nullopt here shows Receive saw the end rather
  // than timing out.
  EXPECT_FALSE(q->Receive(std::stop_token{}));  // the end, not a wait
  // Overflow closes the queue but does not unregister the subscriber; only unsubscribe does, and
  // the second call changes nothing.
  EXPECT_EQ(bus.SubscriberCount(), 1u);
  unsub();
  unsub();
  EXPECT_EQ(bus.SubscriberCount(), 0u);
}

TEST(BusTest, RejectedEventsDoNotFillAStrictQueue) {
  Bus bus;
  auto [q, unsub] = bus.Stream([](const Event& e) { return e.Type == "keep"; });
  // The filter runs before Send, so the 200 rejected events take no slot and all 64 accepted ones
  // fit.
  for (int i = 0; i < 200; ++i) bus.Publish("skip", nlohmann::json(i));
  for (int i = 0; i < 64; ++i) bus.Publish("keep", nlohmann::json(i));
  EXPECT_FALSE(q->Ended());
  EXPECT_EQ(q->Size(), 64u);
  EXPECT_EQ(q->TryReceive()->Type, "keep");
  unsub();
}

TEST(BusTest, UnsubscribeClosesOnlyStrictQueues) {
  Bus bus;
  auto ordinary = bus.Subscribe();
  auto strict = bus.Stream([](const Event&) { return true; });
  bus.Publish("a", nlohmann::json(1));
  ordinary.unsubscribe();
  strict.unsubscribe();
  // Both are unregistered, so "b" reaches neither; only the strict queue is closed as well.
  bus.Publish("b", nlohmann::json(2));
  EXPECT_EQ(Drain(*ordinary.queue), std::vector<int>{1});
  EXPECT_EQ(Drain(*strict.queue), std::vector<int>{1});
  EXPECT_FALSE(ordinary.queue->Ended());
  EXPECT_TRUE(strict.queue->Ended());
}

TEST(BusTest, ReceiveWaitsForAnEventOrTheContext) {
  Bus bus;
  auto [q, unsub] = bus.Subscribe();
  // The publisher thread runs alongside Receive, which waits until its event arrives; jthread
  // joins at scope exit.
  std::jthread publisher([&bus] { bus.Publish("late", nlohmann::json(5)); });
  auto e = q->Receive(core::Context::Background());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Type, "late");
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  // The context is already cancelled and the queue is empty, so Receive returns nullopt without
  // waiting.
  cancel();
  EXPECT_FALSE(q->Receive(ctx));
  unsub();
}

TEST(BusTest, UnsubscribeAfterTheBusIsGoneIsHarmless) {
  Subscription sub;
  {
    Bus bus;
    sub = bus.Stream([](const Event&) { return true; });
  }
  // weak_state no longer locks, yet the strict queue is still closed.
  sub.unsubscribe();
  EXPECT_TRUE(sub.queue->Ended());
}

TEST(BusTest, ConcurrentPublishAndUnsubscribeNeverCrash) {
  Bus bus;
  std::atomic<bool> stop{false};
  std::vector<std::jthread> publishers;
  for (int p = 0; p < 4; ++p) {
    publishers.emplace_back([&] {
      while (!stop) bus.Publish("tick", nlohmann::json(1));
    });
  }
  // 500 subscribe and unsubscribe cycles race with four publishers. Clearing publishers joins them
  // once stop is set, so the count is read with no publisher left.
  for (int i = 0; i < 500; ++i) {
    auto s = bus.Stream([](const Event&) { return true; });
    auto o = bus.Subscribe();
    s.queue->TryReceive();
    s.unsubscribe();
    o.unsubscribe();
  }
  stop = true;
  publishers.clear();
  EXPECT_EQ(bus.SubscriberCount(), 0u);
}

// One row of the For table: viewer id, admin flag, admin network permission and the expected
// answer.
struct ForCase {
  const char* name;
  std::optional<Audience> to;
  int64_t viewer;
  bool admin;
  bool admin_net;
  bool want;
};

TEST(BusTest, ForDecidesWhoSeesAnEvent) {
  const Audience priv{.UserID = 7, .Private = true};
  const Audience plain{.UserID = 7};
  const Audience anywhere{.UserID = 7, .Anywhere = true};
  // Audience{} has UserID 0, which is not viewer 1, so an admin's access depends only on
  // admin_net.
  const ForCase cases[] = {
      {"no audience, stranger", std::nullopt, 3, false, false, true},
      {"no audience, admin elsewhere", std::nullopt, 1, true, false, true},
      {"private, the user", priv, 7, false, false, true},
      {"private, admin on admin net", priv, 1, true, true, false},
      {"plain, the user", plain, 7, false, false, true},
      {"plain, admin on admin net", plain, 1, true, true, true},
      {"plain, admin elsewhere", plain, 1, true, false, false},
      {"anywhere, admin elsewhere", anywhere, 1, true, false, true},
      {"anywhere, other user", anywhere, 3, false, true, false},
      {"plain, other user on admin net", plain, 3, false, true, false},
      {"empty audience, admin on admin net", Audience{}, 1, true, true, true},
      {"empty audience, admin elsewhere", Audience{}, 1, true, false, false},
  };
  for (const auto& c : cases) {
    // Data and Record are null; For reads only To.
    Event e{"x", nullptr, c.to, nullptr};
    EXPECT_EQ(e.For(c.viewer, c.admin, c.admin_net), c.want) << c.name;
  }
}

}  // namespace
}  // namespace pellucine::events
