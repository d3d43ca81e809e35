// A bounded in-memory cache in which every entry carries its own expiry. When
// full, the entry written longest ago goes first; reading never reorders.
// Expired entries leave lazily: when read, or from the front on insertion.
#pragma once

#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/clock.h"
#include "core/text.h"

namespace pellucine::memo {

// The value type of maps used as sets (see Map::Add).
struct Empty {
  friend bool operator==(Empty, Empty) { return true; }
};

template <class K, class V>
class Map {
 public:
  // ttl zero or negative: entries stored with Set, Add or Load never expire.
  // max is the most entries held; a max below 1 holds nothing.
  Map(core::Duration ttl, int max, const core::Clock* clock = nullptr)
      : ttl_(ttl), max_(max), clock_(clock ? clock : &core::SystemClock::Instance()) {}
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  // The value of a live entry; an expired one is removed.
  std::optional<V> Get(const K& key) {
    std::lock_guard lock(mu_);
    auto it = Live(key, clock_->Now());
    if (it == order_.end()) return std::nullopt;
    return it->v;
  }

  void Set(const K& key, V value) { SetFor(key, std::move(value), ttl_); }

  // Stores with an explicit time to live; zero or negative never expires.
  void SetFor(const K& key, V value, core::Duration ttl) {
    std::lock_guard lock(mu_);
    Store(key, std::move(value), ttl, clock_->Now());
  }

  // For sets: adds the key unless a live entry holds it; an existing live
  // entry keeps its expiry and place. True when added.
  bool Add(const K& key) {
    std::lock_guard lock(mu_);
    auto now = clock_->Now();
    if (Live(key, now) != order_.end()) return false;
    Store(key, V{}, ttl_, now);
    return true;
  }

  void Delete(const K& key) {
    std::lock_guard lock(mu_);
    auto it = items_.find(key);
    if (it != items_.end()) Remove(it->second);
  }

  void Clear() {
    std::lock_guard lock(mu_);
    items_.clear();
    order_.clear();
  }

  // Entries held, expired ones not yet removed included.
  int Len() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(items_.size());
  }

 private:
  struct Entry {
    K key;
    V v;
    core::TimePoint expires{};  // the zero time: never expires
  };
  using Node = typename std::list<Entry>::iterator;

  Node Live(const K& key, core::TimePoint now) {
    auto it = items_.find(key);
    if (it == items_.end()) return order_.end();
    Node n = it->second;
    if (n->expires == core::TimePoint{} || now < n->expires) return n;
    Remove(n);
    return order_.end();
  }

  void Store(const K& key, V value, core::Duration ttl, core::TimePoint now) {
    core::TimePoint expires{};
    if (ttl > core::Duration::zero()) expires = now + std::chrono::duration_cast<core::TimePoint::duration>(ttl);
    if (auto it = items_.find(key); it != items_.end()) {
      Node n = it->second;
      n->v = std::move(value);
      n->expires = expires;
      order_.splice(order_.end(), order_, n);
      return;
    }
    order_.push_back(Entry{key, std::move(value), expires});
    items_.emplace(key, std::prev(order_.end()));
    while (!order_.empty() && static_cast<long>(order_.size()) > static_cast<long>(max_)) Remove(order_.begin());
    while (!order_.empty()) {
      Node front = order_.begin();
      if (front->expires == core::TimePoint{} || now < front->expires) break;
      Remove(front);
    }
  }

  void Remove(Node n) {
    items_.erase(n->key);
    order_.erase(n);
  }

  const core::Duration ttl_;
  const int max_;
  const core::Clock* clock_;
  mutable std::mutex mu_;
  std::unordered_map<K, Node> items_;
  std::list<Entry> order_;  // front: written longest ago
};

}  // namespace pellucine::memo
