// One owner of background threads. A task is a named function run on a
// thread of its own under the group's context; Stop ends that context, a
// finished task's thread is joined when the next task starts (or by
// JoinFinished), and Wait waits for tasks until a deadline. The destructor
// stops the group and joins every thread: nothing is detached.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "core/context.h"

namespace pellucine::core {

class TaskGroup {
 public:
  using Func = std::function<void(const Context&)>;

  // Tasks run under a context of the group's own, which also ends with parent.
  explicit TaskGroup(const Context& parent = Context::Background());
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts run on a new thread, after joining the threads of finished tasks.
  // Names need not be unique; they are what Wait asks for, and every name
  // ever started is remembered, so give tasks a few fixed names, not one per
  // key or request.
  void Start(std::string name, Func run);
  // Ends the tasks' context; tasks already running see it end.
  void Stop();
  // The context tasks run under.
  const Context& context() const { return ctx_; }

  // Joins the threads of the tasks that have finished.
  void JoinFinished();
  // Waits until every task named name has finished, or deadline ends; true
  // when they have. Asking for a name no task was ever started under is a
  // programming error: it ends the process with a message.
  bool Wait(std::string_view name, const Context& deadline);
  // Waits until no task is running (tasks started meanwhile included), or
  // deadline ends; true when none is.
  bool WaitAll(const Context& deadline = Context::Background());
  // Tasks started and not yet finished.
  size_t Running() const;

 private:
  struct Task {
    std::string name;
    bool finished = false;
    std::thread thread;
  };

  void JoinFinishedLocked(std::list<Task>& done);

  Context ctx_;
  CancelFunc cancel_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::list<Task> tasks_;
  std::set<std::string, std::less<>> names_;  // every name ever started
  size_t running_ = 0;
};

}  // namespace pellucine::core
