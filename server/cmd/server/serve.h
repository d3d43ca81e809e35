// Pieces of serve that tests reach directly.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// What the check of whether anything plays or records asks, in this order;
// an absent source counts as idle.
struct BusySources {
  std::function<int()> Plays;
  std::function<int()> Sessions;
};
std::function<bool()> BusyCheck(BusySources sources);

// The scheduled-scan interval: the setting "scan.interval_minutes" when it
// holds a whole number of at least 1, else the configured one.
core::Duration ScanInterval(const core::Context& ctx, const settings::Store& store, core::Duration configured);

// The steps of shut-down in one explicit order: each step is added where what
// it stops comes into being, and they run once, first added first, when Run is
// called or the list is destroyed (an early return included). A step must only
// use what outlives the list.
class ShutdownOrder {
 public:
  ShutdownOrder() = default;
  ~ShutdownOrder() { Run(); }
  ShutdownOrder(const ShutdownOrder&) = delete;
  ShutdownOrder& operator=(const ShutdownOrder&) = delete;

  void Add(std::string name, std::function<void()> step);
  // Runs the steps not yet run, in order.
  void Run();
  // The names of the steps in order, for logs and tests.
  std::vector<std::string> Names() const;

 private:
  std::vector<std::pair<std::string, std::function<void()>>> steps_;
  size_t done_ = 0;
};

}  // namespace pellucine::cmd
