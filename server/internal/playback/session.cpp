/*
 * Implements session ids, a once-closed signal with bounded waits, and the thread-safe accessors
 * of a session's progress, activity and error. DoneSignal keeps its closed state in a stop_source,
 * so the clock's sleep can be interrupted by a stop token; Err reports nothing until that signal
 * is closed.
 */
#include "playback/session.h"

#include <bit>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/random.h"
#include "core/time_text.h"

namespace pellucine::playback {

core::Result<std::string> newID() { return core::RandomHex(8); }

core::Result<std::string> NewPlayID() { return newID(); }

void DoneSignal::Close() {
  {
    std::lock_guard lock(mu_);
    // Checked and set under mu_ so a waiter testing its predicate under the same lock cannot miss
    // the notify; repeat calls return early.
    if (closed_.stop_requested()) return;
    closed_.request_stop();
  }
  cv_.notify_all();
}

bool DoneSignal::Closed() const { return closed_.stop_requested(); }

bool DoneSignal::Wait(std::stop_token st) const {
  std::unique_lock lock(mu_);
  // Returns the predicate, so false means st stopped first.
  return cv_.wait(lock, st, [&] { return closed_.stop_requested(); });
}

bool DoneSignal::WaitUntil(const core::WaitClock& clock, core::TimePoint deadline, std::stop_token st) const {
  // One token that ends the clock's sleep when either the signal closes or
  // the caller stops.
  std::stop_source either;
  // Each callback runs at once if its token is already stopped; either is declared first so it
  // outlives both.
  std::stop_callback on_close(closed_.get_token(), [&] { either.request_stop(); });
  std::stop_callback on_stop(st, [&] { either.request_stop(); });
  while (!Closed()) {
    if (st.stop_requested()) return false;
    auto left = deadline - clock.Now();
    if (left <= core::TimePoint::duration::zero()) return false;
    clock.Sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(left), either.get_token());
  }
  return true;
}

void Session::Touch() {
  last.store(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_->Now().time_since_epoch()).count());
}

std::optional<core::Error> Session::Err() const {
  // An error set earlier stays hidden until the session has finished.
  if (!done->Closed()) return std::nullopt;
  std::lock_guard lock(errMu_);
  return err_;
}

void Session::setErr(core::Error err) {
  std::lock_guard lock(errMu_);
  err_ = std::move(err);
}

std::tuple<double, int64_t, int64_t> Session::Progress() const {
  // Speed travels as the bits of a double so a plain atomic integer can hold it.
  return {std::bit_cast<double>(speed.load()), outMs.load(), runStart.load()};
}

void Session::setSpeed(double v) { speed.store(std::bit_cast<uint64_t>(v)); }

void to_json(nlohmann::ordered_json& j, const Session& s) {
  j = nlohmann::ordered_json::object();
  j["id"] = s.ID;
  j["fileId"] = s.FileID;
  j["mode"] = s.Mode;
  j["startMs"] = s.StartMs;
  j["encoder"] = s.Encoder;
  j["started"] = core::FormatRFC3339(s.Started, false);
  if (s.Download) j["download"] = true;
}

}  // namespace pellucine::playback
