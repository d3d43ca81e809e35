// The file-change notifier the folder watcher stands on: it watches single
// folders (not trees) and reports what changed directly inside them, and a
// watched folder that vanished.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"

namespace pellucine::scanner {

// Operation bits of a notifier event.
enum Op : uint32_t {
  kOpCreate = 1,
  kOpWrite = 2,
  kOpRemove = 4,
  kOpRename = 8,
};

struct NotifyEvent {
  std::string Name;  // full path of the entry concerned
  uint32_t Op = 0;   // bit set of Op values
  bool operator==(const NotifyEvent&) const = default;
};

// The system error number behind a failed system call, reachable through an
// error's chain with err.As<SysErrno>().
struct SysErrno {
  int Errno = 0;
};

// "<call>: <system message>", carrying the error number.
core::Error SyscallError(std::string_view call, int err);
// "<op> <path>: <system message>", carrying the error number.
core::Error PathError(std::string_view op, std::string_view path, int err);
// The error number in err's chain; 0 when there is none.
int ErrnoOf(const core::Error& err);

// Compared by identity: the notifier was closed; the folder is not watched;
// events were lost and whatever they said must be found again another way.
inline constexpr core::Code kErrNotifierClosed{"notifier closed"};
inline constexpr core::Code kErrNotWatched{"folder not watched"};
inline constexpr core::Code kErrOverflow{"notifier queue overflow: events were lost"};

class Notifier {
 public:
  // What Next hands over: one event, one error, or nothing (the wait ended
  // first, or the notifier is closed).
  using Message = std::variant<NotifyEvent, core::Error>;

  virtual ~Notifier() = default;

  // Watches one folder (the path is cleaned lexically). Adding a folder that is
  // already watched succeeds and changes nothing. Failures for lack of
  // resources carry errno 28, 24 or 23 (see SysErrno).
  virtual core::Status Add(std::string_view path) = 0;
  // Stops everything; once it returns no message is delivered and every
  // descriptor is closed. A second call does nothing.
  virtual core::Status Close() = 0;
  // Stops watching a folder; kErrNotWatched when it was not watched.
  virtual core::Status Remove(std::string_view path) = 0;
  // The next event or error in the order found, waiting until one arrives,
  // until the deadline passes, until st is stop-requested or until the
  // notifier closes. The error kErrOverflow means events were lost.
  virtual std::optional<Message> Next(std::chrono::steady_clock::time_point deadline,
                                      std::stop_token st) = 0;
};

// The notifier of this system (inotify), started.
core::Result<std::unique_ptr<Notifier>> NewFolderWatcher();

}  // namespace pellucine::scanner
