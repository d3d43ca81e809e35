#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/api.h"
#include "httpd/sse.h"

namespace pellucine::api {

namespace {

constexpr std::string_view kTick = "\x01tick";  // never a published type

std::string NowToTheSecond(const core::Clock* clock) {
  if (!clock) clock = &core::SystemClock::Instance();
  auto now = std::chrono::floor<std::chrono::seconds>(clock->Now());
  return FormatTime(now);
}

void RunStream(const EventDeps& deps, httpd::ResponseWriter& w, httpd::Request& r) {
  httpd::EventStream stream(w);
  if (!deps.Bus) return;
  StreamViewer viewer = deps.Viewer ? deps.Viewer(r) : StreamViewer{};

  // The predicate runs in publishers' threads, possibly after this request
  // is gone: it holds its own copy of what it reads.
  auto snapshot = std::make_shared<httpd::Request>(r);
  snapshot->body = nullptr;
  auto allowed = deps.AdminAllowed;
  auto admin_allowed = [allowed, snapshot] { return allowed && allowed(*snapshot); };
  auto sub = deps.Bus->Stream([viewer, admin_allowed](const events::Event& e) {
    return e.Type == "auth.sessions" || e.For(viewer.UserID, viewer.IsAdmin, admin_allowed());
  });
  struct Unsubscribe {
    std::function<void()> fn;
    ~Unsubscribe() { fn(); }
  } unsubscribe{sub.unsubscribe};

  auto check_session = [&] {
    if (!deps.ValidateSession) return false;
    SessionCheck c = deps.ValidateSession(r.ctx, viewer.Token);
    if (c.kind == SessionCheck::kSignedOut) return false;
    if (c.kind == SessionCheck::kUnknown) return true;  // try again at the next tick
    return c.UserID == viewer.UserID && c.IsAdmin == viewer.IsAdmin;
  };

  if (!stream.Send("ping", "{\"time\":\"" + NowToTheSecond(deps.Clock) + "\"}")) return;

  // The ticker drops a marker into the stream's own queue.
  auto queue = sub.queue;
  auto every = deps.KeepAlive;
  std::mutex mu;
  std::condition_variable_any cv;
  std::jthread ticker([queue, every, &mu, &cv](std::stop_token st) {
    std::unique_lock lock(mu);
    while (!cv.wait_for(lock, st, every, [] { return false; }) && !st.stop_requested()) {
      queue->TryPush(events::Event{std::string(kTick), nullptr, std::nullopt});
    }
  });

  for (;;) {
    auto e = queue->Receive(r.ctx);
    if (!e) return;  // closed (fell behind) or the request ended
    if (e->Type == kTick) {
      if (!check_session()) return;
      if (!stream.Comment("keep-alive")) return;
      continue;
    }
    if (e->Type == "auth.sessions") {
      if (!check_session()) return;
      continue;
    }
    if (!e->For(viewer.UserID, viewer.IsAdmin, admin_allowed())) continue;
    std::string data = e->Data ? e->Data->dump(-1, ' ', false, Json::error_handler_t::replace) : "{}";
    if (!stream.Send(e->Type, data)) return;
  }
}

}  // namespace

void registerEvents(API& api, const EventDeps& deps) {
  auto d = std::make_shared<const EventDeps>(deps);
  Operation op{
      .method = "GET",
      .path = "/api/events",
      .operation_id = "events",
      .summary = "Live server events (SSE)",
      .description =
          "Streams scan and metadata-matching progress, library changes, playback activity, changes to the user's "
          "watch state/imported history and, to admins, Plex import state and seek thumbnails made as server-sent "
          "events. A ping is sent once on connect, when subscribed; after that a comment line every 15 seconds "
          "keeps the connection open.",
      .tags = {"system"},
      .default_status = 200,
      .stream_content_type = "text/event-stream",
  };
  Register<Empty, Stream>(api, std::move(op), [d](httpd::Request& r, Empty&) -> core::Result<Stream> {
    return Stream{[d, &r](httpd::ResponseWriter& w) { RunStream(*d, w, r); }};
  });
}

}  // namespace pellucine::api
