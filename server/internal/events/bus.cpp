/*
 * Publish wraps the payload in one shared immutable JSON. Deliver then offers the event, under a
 * shared lock, to each subscriber whose filter accepts it. Each subscriber owns a bounded Queue:
 * an ordinary one loses events while full, and a strict one closes its queue at the first
 * overflow. Add registers a subscriber under the exclusive lock and returns an unsubscribe closure
 * holding only a weak pointer to State. That closure can still close a strict queue after the Bus
 * is gone.
 */
#include "events/bus.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellucine::events {

// Example: Audience{UserID 7} viewed by admin 1 with admin_allowed false gives false, and with
// Anywhere set gives true.
bool Event::For(int64_t user_id, bool is_admin, bool admin_allowed) const {
  if (!To || To->UserID == user_id) return true;
  if (!is_admin || To->Private) return false;
  return admin_allowed || To->Anywhere;
}

bool Queue::TryPush(Event e) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(e));
  }
  // Notifying after the lock is released spares the woken receiver from blocking on mu_ at once.
  cv_.notify_one();
  return true;
}

void Queue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::optional<Event> Queue::Receive(const core::Context& ctx) { return Receive(ctx.StopToken()); }

std::optional<Event> Queue::Receive(std::stop_token st) {
  std::unique_lock lock(mu_);
  // The wait ends on an event, on close or on a stop request. A stopped wait with events queued
  // still returns the first of them.
  cv_.wait(lock, st, [&] { return !items_.empty() || closed_; });
  if (items_.empty()) return std::nullopt;
  Event e = std::move(items_.front());
  items_.pop_front();
  return e;
}

std::optional<Event> Queue::TryReceive() {
  std::lock_guard lock(mu_);
  if (items_.empty()) return std::nullopt;
  Event e = std::move(items_.front());
  items_.pop_front();
  return e;
}

size_t Queue::Size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

bool Queue::Ended() const {
  std::lock_guard lock(mu_);
  return closed_ && items_.empty();
}

struct Bus::Subscriber {
  // The queue is shared with the Subscription, so the receiver can drain it after unsubscribing.
  std::shared_ptr<Queue> ch = std::make_shared<Queue>(kQueueSize);
  Filter accept;
  bool strict = false;
  std::mutex mu;        // guards closed; taken only for strict subscribers
  bool closed = false;

  void Send(const Event& e) {
    if (!strict) {
      ch->TryPush(e);  // a full queue drops the event for this subscriber alone
      return;
    }
    std::lock_guard lock(mu);
    if (closed) return;
    // An overflow closes the queue, but the subscriber stays registered until unsubscribe runs.
    if (!ch->TryPush(e)) CloseLocked();
  }
  void CloseLocked() {
    closed = true;
    ch->Close();
  }
};

struct Bus::State {
  // State is held through a shared_ptr so unsubscribe closures can hold a weak pointer and outlive
  // the Bus.
  mutable std::shared_mutex mu;
  std::unordered_set<std::shared_ptr<Subscriber>> subs;
};

Bus::Bus() : state_(std::make_shared<State>()) {}
Bus::~Bus() = default;

void Bus::Publish(std::string type, nlohmann::json data, std::optional<Audience> to) {
  Publish(std::move(type), std::make_shared<const nlohmann::json>(std::move(data)), to);
}

void Bus::Publish(std::string type, std::shared_ptr<const nlohmann::json> data, std::optional<Audience> to) {
  Deliver(Event{std::move(type), std::move(data), to, nullptr});
}

void Bus::PublishRecord(std::string type, nlohmann::json data, std::any record) {
  Deliver(Event{std::move(type), std::make_shared<const nlohmann::json>(std::move(data)), std::nullopt,
                std::make_shared<const std::any>(std::move(record))});
}

void Bus::Deliver(const Event& e) {
  // The shared lock lets publishers run together. Filters and Send run while it is held, so a
  // filter that subscribed or unsubscribed would ask for the exclusive lock its own thread holds
  // shared.
  std::shared_lock lock(state_->mu);
  for (const auto& sub : state_->subs) {
    if (sub->accept && !sub->accept(e)) continue;
    sub->Send(e);
  }
}

Subscription Bus::Subscribe() { return Add(std::make_shared<Subscriber>()); }

Subscription Bus::Stream(Filter filter) {
  auto sub = std::make_shared<Subscriber>();
  sub->accept = std::move(filter);
  sub->strict = true;
  return Add(std::move(sub));
}

Subscription Bus::Add(std::shared_ptr<Subscriber> sub) {
  {
    std::unique_lock lock(state_->mu);
    state_->subs.insert(sub);
  }
  std::weak_ptr<State> weak_state = state_;
  // The queue is copied out before sub is moved into the closure.
  auto queue = sub->ch;
  // Erasing twice is a no-op and the closed flag stops a second close, so calling it again changes
  // nothing.
  auto unsubscribe = [weak_state, s = std::move(sub)] {
    if (auto st = weak_state.lock()) {
      std::unique_lock lock(st->mu);
      st->subs.erase(s);
    }
    // Never under the bus's lock: the two locks are not held together here.
    if (s->strict) {
      std::lock_guard lock(s->mu);
      // Send takes s->mu under the bus lock, but here the bus lock is already released, so the two
      // are never taken in the reverse order.
      if (!s->closed) s->CloseLocked();
    }
  };
  return Subscription{std::move(queue), std::move(unsubscribe)};
}

size_t Bus::SubscriberCount() const {
  std::shared_lock lock(state_->mu);
  return state_->subs.size();
}

}  // namespace pellucine::events
