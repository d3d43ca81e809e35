// The threads that run request handlers: reused from request to request and
// ended after a while without work. Up to a few per processor start as soon
// as work waits; beyond that a thread is added only when the pool stalls
// (work waits and no task has finished for a moment, as when every worker
// streams to a slow client) or work has waited too long, up to a cap. So quick requests share a few hot
// threads, and long ones cannot starve the rest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace pellucine::httpd {

class WorkerPool {
 public:
  using Task = std::function<void()>;
  // max threads at most; a thread idle for longer than idle ends, except the
  // last keep ones.
  WorkerPool(size_t max, std::chrono::milliseconds idle, size_t keep, std::function<void(std::string_view)> log);
  // Runs what is queued, then joins every thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues task for the first free thread.
  void Submit(Task task);
  size_t Threads() const;

 private:
  void Run(std::list<std::jthread>::iterator self);
  // Adds threads while work waits and none finishes.
  void Supervise(std::stop_token st);
  void SpawnLocked();
  void JoinEndedLocked(std::unique_lock<std::mutex>& lock);

  const size_t max_;
  const size_t eager_;  // threads started without waiting for a stall
  const std::chrono::milliseconds idle_timeout_;
  const size_t keep_;
  std::function<void(std::string_view)> log_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable ended_;
  std::condition_variable_any waiting_;  // wakes the supervisor
  struct Queued {
    Task task;
    std::chrono::steady_clock::time_point since;
  };
  std::deque<Queued> queue_;
  std::list<std::jthread> running_;
  std::vector<std::jthread> ended_threads_;  // joined by the next Submit or the destructor
  size_t threads_ = 0;
  size_t idle_ = 0;
  uint64_t finished_ = 0;  // tasks done, for stall detection
  bool stop_ = false;
  std::jthread supervisor_;
};

}  // namespace pellucine::httpd
