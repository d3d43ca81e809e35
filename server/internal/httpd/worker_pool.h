// The threads that run request handlers: reused from request to request,
// started on demand up to a cap and ended after a while without work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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

  // Queues task; a free thread takes it, or a new one when none is free and
  // the cap allows, else the first thread that becomes free.
  void Submit(Task task);
  size_t Threads() const;

 private:
  void Run(std::list<std::jthread>::iterator self);
  void JoinEndedLocked(std::unique_lock<std::mutex>& lock);

  const size_t max_;
  const std::chrono::milliseconds idle_timeout_;
  const size_t keep_;
  std::function<void(std::string_view)> log_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable ended_;
  std::deque<Task> queue_;
  std::list<std::jthread> running_;
  std::vector<std::jthread> ended_threads_;  // joined by the next Submit or the destructor
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stop_ = false;
};

}  // namespace pellucine::httpd
