// Pieces of serve that tests reach directly.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/log.h"
#include "core/text.h"

namespace pellucine::upload {
class Limiter;
}

namespace pellucine::settings {
class Store;
}

namespace pellucine::cmd {

// host:port, with the host in brackets when it holds a colon and ":port" for
// an empty host (every interface).
std::string JoinHostPort(std::string_view host, int64_t port);

// Whether a play may step up in quality now. Local plays always may; remote
// ones when the limiter does not enforce, has no limit set, or leaves at least
// 1.4 times the need free for this play.
bool UpgradeReady(const upload::Limiter& limiter, const std::string& play_id, bool remote, int64_t need_bps);

// The scheduled-scan interval: the setting "scan.interval_minutes" when it
// holds a whole number of at least 1, else the configured one.
core::Duration ScanInterval(const core::Context& ctx, const settings::Store& store, core::Duration configured);

// The background tasks that serve starts under the root context. Every task
// is a thread owned here; awaited ones are waited for by name at shut-down.
class Tasks {
 public:
  Tasks() = default;
  ~Tasks();  // joins every task (each ends once its context has ended)
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  void Start(std::string name, const core::Context& ctx, std::function<void(const core::Context&)> run);
  // Waits for the task until deadline ends; false when it is still running.
  bool Wait(const std::string& name, const core::Context& deadline);
  // Waits for every task until deadline ends; false when any is still running.
  bool WaitAll(const core::Context& deadline);
  // Joins the tasks that have ended.
  void JoinEnded();

 private:
  struct Task {
    std::string name;
    core::Context done;
    core::CancelFunc mark_done;
    std::jthread thread;
  };
  std::mutex mu_;
  std::vector<std::unique_ptr<Task>> tasks_;
};

}  // namespace pellucine::cmd
