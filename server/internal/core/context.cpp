/*
 * Implements the context tree that the header declares. Each Context shares one State. Cancelling
 * marks the State done under its mutex, runs the stop callbacks, wakes the waiters and then
 * cancels the weakly held children. NewChild builds every child: it copies the parent's deadline
 * and either starts ended or registers with the parent. A single timer thread holds weak
 * references to States ordered by deadline and cancels each one as its time passes.
 */
#include "core/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pellucine::core {

struct Context::State : std::enable_shared_from_this<Context::State> {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool settled = false;  // callbacks have run; waiters may return
  std::optional<Error> err;
  std::optional<Error> cause;
  std::optional<Clock::time_point> deadline;
  // Children are held weakly, so a parent does not keep dropped children alive; NewChild prunes
  // the expired links.
  std::vector<std::weak_ptr<State>> children;
  std::stop_source stop;
  bool cancellable = false;  // the root and WithoutCancel children never end by themselves

  void Cancel(Error e, std::optional<Error> c) {
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      // The first cancellation wins: later calls, from a CancelFunc, the timer or a parent, return
      // here and leave err and cause untouched.
      if (done) return;
      done = true;
      // The cause is set before e is moved into err; with no cause given, Cause() equals Err().
      cause = c ? std::move(c) : std::optional<Error>(e);
      err = std::move(e);
      // Children are taken out under the lock and cancelled after it is released, so no two
      // States' mutexes are held at once.
      kids.swap(children);
    }
    // Runs the registered callbacks on this thread before waiters wake, so a
    // waiter that returns sees their effects.
    stop.request_stop();
    {
      std::lock_guard lock(mu);
      // Wait and WaitFor key on settled, not done, so Done() can already be true while callbacks
      // are still running.
      settled = true;
    }
    cv.notify_all();
    for (auto& w : kids) {
      // Each child gets this context's err and cause, so a child ended by its ancestor reports
      // that ancestor's reason.
      if (auto k = w.lock()) k->Cancel(*err, cause);
    }
  }
};

namespace {

// One owned thread fires deadlines, so that a context past its deadline ends
// (and runs its callbacks) even when nobody polls it.
class DeadlineTimer {
 public:
  // One function-local instance whose thread starts lazily on the first Add.
  static DeadlineTimer& Get() {
    static DeadlineTimer timer;
    return timer;
  }
  void Add(Context::Clock::time_point when, std::weak_ptr<Context::State> s) {
    {
      std::lock_guard lock(mu_);
      queue_.emplace(when, std::move(s));
      if (!thread_.joinable()) {
        thread_ = std::jthread([this](std::stop_token st) { Loop(st); });
      }
    }
    cv_.notify_all();
  }
  ~DeadlineTimer() {
    if (thread_.joinable()) {
      thread_.request_stop();
      cv_.notify_all();
      thread_.join();
    }
  }

 private:
  void Loop(std::stop_token st) {
    std::unique_lock lock(mu_);
    while (!st.stop_requested()) {
      if (queue_.empty()) {
        // A condition_variable_any wait that takes a stop_token also returns when stop is
        // requested, which lets the destructor end the loop.
        cv_.wait(lock, st, [&] { return !queue_.empty(); });
        continue;
      }
      auto it = queue_.begin();
      if (Context::Clock::now() < it->first) {
        // Wake early when an earlier deadline arrives.
        const auto next = it->first;
        // On timeout the loop goes back to the top, where now has reached next and the entry is
        // fired.
        cv_.wait_until(lock, st, next, [&] { return !queue_.empty() && queue_.begin()->first < next; });
        continue;
      }
      auto weak = it->second;
      queue_.erase(it);
      // Cancel runs user callbacks that may call Add, which locks mu_, so the lock is released
      // first.
      lock.unlock();
      // An expired weak pointer means the context is gone, and its entry is simply dropped.
      if (auto s = weak.lock()) s->Cancel(Error(kDeadlineExceeded), std::nullopt);
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable_any cv_;
  // A multimap keeps equal deadlines side by side, and begin() is always the earliest one.
  std::multimap<Context::Clock::time_point, std::weak_ptr<Context::State>> queue_;
  std::jthread thread_;
};

std::shared_ptr<Context::State> NewChild(const std::shared_ptr<Context::State>& parent) {
  auto child = std::make_shared<Context::State>();
  child->cancellable = true;
  std::unique_lock lock(parent->mu);
  child->deadline = parent->deadline;
  if (parent->done) {
    auto e = *parent->err;
    auto c = parent->cause;
    lock.unlock();
    child->Cancel(std::move(e), std::move(c));
  } else {
    parent->children.push_back(child);
    // Drop links to children that are gone, so long-lived parents don't grow.
    if (parent->children.size() > 64 && (parent->children.size() & 63) == 0) {
      std::erase_if(parent->children, [](const auto& w) { return w.expired(); });
    }
  }
  return child;
}

}  // namespace

void CancelFunc::operator()() const {
  if (auto s = std::static_pointer_cast<Context::State>(state_)) s->Cancel(Error(kCanceled), std::nullopt);
}

void CancelFunc::operator()(Error cause) const {
  if (auto s = std::static_pointer_cast<Context::State>(state_)) s->Cancel(Error(kCanceled), std::move(cause));
}

Context::Context() : state_(std::make_shared<State>()) {}

std::pair<Context, CancelFunc> Context::WithCancel(const Context& parent) {
  auto child = NewChild(parent.state_);
  return {Context(child), CancelFunc(child)};
}

std::pair<Context, CancelFunc> Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto child = NewChild(parent.state_);
  {
    std::lock_guard lock(child->mu);
    // The earlier deadline wins: with a parent at now+1h and a request for now+2h, the child keeps
    // now+1h.
    if (!child->deadline || deadline < *child->deadline) child->deadline = deadline;
  }
  // This checks the requested deadline; an earlier inherited one is enforced when the parent's
  // cancellation reaches this child.
  if (Clock::now() >= deadline) {
    child->Cancel(Error(kDeadlineExceeded), std::nullopt);
  } else if (!child->done) {
    DeadlineTimer::Get().Add(deadline, child);
  }
  return {Context(child), CancelFunc(child)};
}

std::pair<Context, CancelFunc> Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

// A fresh root State: it has no link to the parent, no deadline, and it is never cancelled.
Context Context::WithoutCancel(const Context& /*parent*/) { return Context(std::make_shared<State>()); }

bool Context::Done() const {
  std::lock_guard lock(state_->mu);
  return state_->done;
}

std::optional<Error> Context::Err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<Error> Context::Cause() const {
  std::lock_guard lock(state_->mu);
  return state_->cause;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::WaitFor(Clock::duration timeout) const {
  std::unique_lock lock(state_->mu);
  // Returns false if the timeout passes before settled becomes true.
  return state_->cv.wait_for(lock, timeout, [&] { return state_->settled; });
}

void Context::Wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->settled; });
}

std::stop_token Context::StopToken() const { return state_->stop.get_token(); }

Context::Registration Context::OnDone(std::function<void()> fn) const {
  Registration reg;
  reg.state_ = state_;
  // stop_callback runs fn at once on this thread if stop was already requested; putting it on the
  // heap lets Registration move, since stop_callback cannot.
  reg.callback_ = std::make_unique<std::stop_callback<std::function<void()>>>(state_->stop.get_token(), std::move(fn));
  return reg;
}

}  // namespace pellucine::core
