/*
 * Runs each started function on a thread of its own and keeps it as a Task node in a list guarded
 * by mu_, with running_ counting unfinished tasks. A task's thread marks its own node finished and
 * signals cv_ as its last locked step. Wait and WaitAll sleep on cv_ until their condition holds
 * or the deadline's stop token fires. Finished nodes are spliced out and joined by Start,
 * JoinFinished or the destructor.
 */
#include "core/task_group.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace pellucine::core {

TaskGroup::TaskGroup(const Context& parent) { std::tie(ctx_, cancel_) = Context::WithCancel(parent); }

// Stopping first lets tasks that watch the context return, so WaitAll can end. The list is then
// swapped out so the joins run without holding mu_.
TaskGroup::~TaskGroup() {
  Stop();
  WaitAll();
  std::list<Task> all;
  {
    std::lock_guard lock(mu_);
    all.swap(tasks_);
  }
  for (auto& t : all) {
    if (t.thread.joinable()) t.thread.join();
  }
}

void TaskGroup::Start(std::string name, Func run) {
  std::list<Task> done;
  std::lock_guard lock(mu_);
  JoinFinishedLocked(done);
  names_.insert(name);
  auto& task = tasks_.emplace_back();
  task.name = std::move(name);
  ++running_;
  auto it = std::prev(tasks_.end());
  // The thread keeps an iterator to its own node. List nodes never move, and the node stays in
  // tasks_ until this thread marks it finished, so it->name stays readable in the handlers.
  task.thread = std::thread([this, it, run = std::move(run)]() mutable {
    try {
      run(ctx_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task %s ended by an exception: %s\n", it->name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "task %s ended by an exception\n", it->name.c_str());
    }
    run = nullptr;  // what the task holds goes before it counts as finished
    std::lock_guard lock(mu_);
    it->finished = true;
    --running_;
    cv_.notify_all();
  });
  // done's threads have finished their work: joining them under the lock
  // waits only for their exit.
  for (auto& t : done) t.thread.join();
}

void TaskGroup::Stop() { cancel_(); }

void TaskGroup::JoinFinishedLocked(std::list<Task>& done) {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    auto next = std::next(it);
    // Splicing moves the node without copying it, so iterators held by other threads stay valid.
    if (it->finished) done.splice(done.end(), tasks_, it);
    it = next;
  }
}

void TaskGroup::JoinFinished() {
  std::list<Task> done;
  {
    std::lock_guard lock(mu_);
    JoinFinishedLocked(done);
  }
  for (auto& t : done) t.thread.join();
}

bool TaskGroup::Wait(std::string_view name, const Context& deadline) {
  std::unique_lock lock(mu_);
  if (!names_.contains(name)) {
    std::fprintf(stderr, "wait for task %.*s, which was never started\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  auto idle = [&] {
    for (const auto& t : tasks_)
      if (t.name == name && !t.finished) return false;
    return true;
  };
  cv_.wait(lock, deadline.StopToken(), idle);
  return idle();
}

bool TaskGroup::WaitAll(const Context& deadline) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, deadline.StopToken(), [&] { return running_ == 0; });
  return running_ == 0;
}

size_t TaskGroup::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

}  // namespace pellucine::core
