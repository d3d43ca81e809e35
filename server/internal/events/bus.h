// The in-process publish/subscribe bus over which subsystems, and through the
// event stream the browsers, learn that something changed. Publishing never
// blocks: ordinary subscribers miss what arrives while their queue is full,
// strict subscribers are ended instead.
#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <unordered_set>

#include <nlohmann/json_fwd.hpp>

#include "core/context.h"

namespace pellucine::events {

// Who may see an event that names one.
struct Audience {
  int64_t UserID = 0;     // the user the event concerns, 0 for none
  bool Private = false;   // only that user sees it, never the admins
  bool Anywhere = false;  // admins see it even from networks that don't allow admin work
};

struct Event {
  std::string Type;  // dotted lower-case name, e.g. "activity.stopped"
  // The publisher's payload, shared by every receiver and never copied; it must
  // not change after publishing. Null when the event carries none.
  std::shared_ptr<const nlohmann::json> Data;
  std::optional<Audience> To;  // absent: for every viewer
  // A typed copy of the payload for subscribers in this process, which may
  // carry more than the JSON; the event stream never writes it. Null when
  // the publisher gave none.
  std::shared_ptr<const std::any> Record;

  // Whether a viewer with this user id, admin flag and network permission for
  // admin work may receive the event.
  bool For(int64_t user_id, bool is_admin, bool admin_allowed) const;
};

// A bounded queue of events with one receiving end. Senders never wait.
class Queue {
 public:
  explicit Queue(size_t capacity) : capacity_(capacity) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Appends unless full or closed; false when the event was not queued.
  bool TryPush(Event e);
  // Ends the queue: the receiver gets what is queued, then the end. Idempotent.
  void Close();

  // The next event, waiting for one; nullopt at the end of a closed queue or
  // when ctx ends first (tell the two apart with ctx.Done()).
  std::optional<Event> Receive(const core::Context& ctx);
  std::optional<Event> Receive(std::stop_token st);
  // The next event without waiting; nullopt when none is queued.
  std::optional<Event> TryReceive();

  size_t Size() const;
  size_t Capacity() const { return capacity_; }
  // True once closed and every queued event has been received.
  bool Ended() const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<Event> items_;
  bool closed_ = false;
};

// What Subscribe and Stream return: the receiving end of the subscriber's
// queue and the function that ends the subscription (harmless to call twice,
// and safe to call after the bus is gone).
struct Subscription {
  std::shared_ptr<Queue> queue;
  std::function<void()> unsubscribe;
};

class Bus {
 public:
  static constexpr size_t kQueueSize = 64;
  using Filter = std::function<bool(const Event&)>;

  Bus();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Offers the event to every subscriber; never waits for a receiver.
  void Publish(std::string type, nlohmann::json data, std::optional<Audience> to = std::nullopt);
  void Publish(std::string type, std::shared_ptr<const nlohmann::json> data,
               std::optional<Audience> to = std::nullopt);
  // For everyone, with a typed record beside the JSON (see Event::Record).
  void PublishRecord(std::string type, nlohmann::json data, std::any record);

  // An ordinary subscriber: no filter; events that find its queue full are dropped.
  Subscription Subscribe();
  // A strict subscriber: keeps only events the filter accepts (the filter runs
  // in the publisher's thread and must not subscribe or unsubscribe); its queue
  // is closed when an accepted event finds it full.
  Subscription Stream(Filter filter);

  size_t SubscriberCount() const;

 private:
  struct Subscriber;
  struct State;
  Subscription Add(std::shared_ptr<Subscriber> sub);
  void Deliver(const Event& e);
  std::shared_ptr<State> state_;
};

}  // namespace pellucine::events
