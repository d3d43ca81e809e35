#include "httpd/worker_pool.h"

#include <algorithm>
#include <exception>
#include <string>

namespace pellucine::httpd {

namespace {

// How long queued work may see no task finish before another thread starts,
// and how long it may wait at all while some finish.
constexpr auto kStall = std::chrono::milliseconds(5);
constexpr auto kTooLong = std::chrono::milliseconds(50);

}  // namespace

WorkerPool::WorkerPool(size_t max, std::chrono::milliseconds idle, size_t keep,
                       std::function<void(std::string_view)> log)
    : max_(max == 0 ? 1 : max),
      eager_(std::min<size_t>(max_, std::max<size_t>(8, 2 * std::thread::hardware_concurrency()))),
      idle_timeout_(idle),
      keep_(keep),
      log_(std::move(log)) {
  supervisor_ = std::jthread([this](std::stop_token st) { Supervise(st); });
}

WorkerPool::~WorkerPool() {
  supervisor_.request_stop();
  supervisor_.join();
  std::unique_lock lock(mu_);
  stop_ = true;
  cv_.notify_all();
  ended_.wait(lock, [&] { return threads_ == 0; });
  JoinEndedLocked(lock);
}

void WorkerPool::JoinEndedLocked(std::unique_lock<std::mutex>& lock) {
  std::vector<std::jthread> ended;
  ended.swap(ended_threads_);
  lock.unlock();
  ended.clear();  // each has left Run, so the joins are short
  lock.lock();
}

size_t WorkerPool::Threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void WorkerPool::SpawnLocked() {
  try {
    auto it = running_.emplace(running_.end());
    try {
      *it = std::jthread([this, it] { Run(it); });
    } catch (...) {
      running_.erase(it);
      throw;
    }
    ++threads_;
  } catch (const std::exception& e) {
    // No thread to be had now: a running one takes the work when it is free.
    if (log_) log_(std::string("http: start worker: ") + e.what());
  }
}

void WorkerPool::Submit(Task task) {
  std::unique_lock lock(mu_);
  if (!ended_threads_.empty()) JoinEndedLocked(lock);
  queue_.push_back({std::move(task), std::chrono::steady_clock::now()});
  if (idle_ >= queue_.size()) {
    lock.unlock();  // the woken thread need not wait for this one
    cv_.notify_one();
    return;
  }
  if (threads_ < eager_) {
    SpawnLocked();
    return;
  }
  lock.unlock();
  waiting_.notify_one();
}

void WorkerPool::Supervise(std::stop_token st) {
  std::unique_lock lock(mu_);
  while (!st.stop_requested()) {
    if (queue_.empty() || threads_ >= max_) {
      waiting_.wait(lock, st, [&] { return !queue_.empty() && threads_ < max_; });
      continue;
    }
    uint64_t seen = finished_;
    waiting_.wait_for(lock, st, kStall, [] { return false; });
    if (queue_.empty() || idle_ >= queue_.size() || threads_ >= max_) continue;
    if (finished_ == seen || std::chrono::steady_clock::now() - queue_.front().since > kTooLong) SpawnLocked();
  }
}

void WorkerPool::Run(std::list<std::jthread>::iterator self) {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    bool woke = cv_.wait_for(lock, idle_timeout_, [&] { return stop_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {
      if (stop_ || (!woke && threads_ > keep_)) break;
      continue;
    }
    Task task = std::move(queue_.front().task);
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      if (log_) log_(std::string("http: worker: ") + e.what());
    } catch (...) {
      if (log_) log_("http: worker: unknown exception");
    }
    task = nullptr;
    lock.lock();
    ++finished_;
  }
  --threads_;
  // A thread cannot join itself: it hands its handle on for joining.
  ended_threads_.push_back(std::move(*self));
  running_.erase(self);
  ended_.notify_all();
}

}  // namespace pellucine::httpd
