/*
 * Serves GET /api/events as server-sent events. registerEvents documents the operation with the
 * eventdoc table and hands each request to RunStream. RunStream subscribes to the bus with a
 * filter for the viewer, sends one ping, then drains the subscription's queue until a write fails,
 * the queue or request ends, or the session no longer holds. A ticker thread pushes marker events
 * into that same queue, so keep-alives and session rechecks happen on the request thread between
 * real events. The eventdoc records describe payload shapes for the API description; the stream
 * sends each event's JSON as the bus holds it.
 */
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/api.h"
#include "api/follows.h"
#include "api/libraries.h"
#include "httpd/sse.h"

namespace pellucine::api {

// The payloads the stream sends, as their publishers write them; they are
// only documented here (the stream forwards the bus's JSON as it is).
namespace eventdoc {

struct ScanStarted {
  int64_t libraryId = 0, total = 0;
};
struct ScanFinished {
  int64_t libraryId = 0, added = 0, updated = 0, unchanged = 0, reparsed = 0, missing = 0, skipped = 0, failed = 0,
          restored = 0;
  bool partial = false;
  int64_t durationMs = 0;
};
struct ScanFailed {
  int64_t libraryId = 0;
  std::string folder, error;
};
struct LibraryChanged {
  int64_t libraryId = 0;
};
struct MatchStarted {
  int64_t libraryId = 0, total = 0;
};
struct MatchFinished {
  int64_t libraryId = 0, matched = 0, unmatched = 0, failed = 0, durationMs = 0;
};
struct Ping {
  std::string time;
};
// The three playback activity events share one shape under three names.
template <int Kind>
struct Activity {
  // Kind is never read: it only makes Started, Updated and Stopped three distinct types, so each
  // has its own Describe overload and event entry.
  std::string playId;
  int64_t userId = 0;
  std::string state;
  int64_t positionMs = 0;
  std::string reason, message;
};
using Started = Activity<0>;
using Updated = Activity<1>;
using Stopped = Activity<2>;
struct WatchChanged {
  std::string itemType;
  std::vector<int64_t> itemIds;
};
struct PlexChanged {
  int64_t connectionId = 0;
};
struct PlexHistoryChanged {
  std::vector<int64_t> deletedIds;
  bool cleared = false;
};
struct RequestsChanged {
  int64_t requestId = 0;
  std::string status;
};
struct ProblemsChanged {
  int64_t problemId = 0;
};
struct Ready {
  int64_t fileId = 0;
};
struct FavouritesChanged {};
struct RemindersChanged {};
struct Changed {};
struct RowsChanged {
  std::string screen;
};
struct ListsChanged {
  int64_t listId = 0;
};

void Describe(Record<ScanStarted>& r) {
  r.Name("ScanStarted");
  r.Field("libraryId", &ScanStarted::libraryId);
  r.Field("total", &ScanStarted::total, {.doc = "Files to look at"});
}
void Describe(Record<ScanFinished>& r) {
  r.Name("ScanFinished");
  r.Field("libraryId", &ScanFinished::libraryId);
  r.Field("added", &ScanFinished::added);
  r.Field("updated", &ScanFinished::updated);
  r.Field("unchanged", &ScanFinished::unchanged);
  r.Field("reparsed", &ScanFinished::reparsed);
  r.Field("missing", &ScanFinished::missing);
  r.Field("skipped", &ScanFinished::skipped);
  r.Field("failed", &ScanFinished::failed);
  r.Field("restored", &ScanFinished::restored);
  r.Field("partial", &ScanFinished::partial, {.doc = "Only some folders were scanned"});
  r.Field("durationMs", &ScanFinished::durationMs);
}
void Describe(Record<ScanFailed>& r) {
  r.Name("ScanFailed");
  r.Field("libraryId", &ScanFailed::libraryId);
  // omit_empty leaves the folder out when the failure names none.
  r.Field("folder", &ScanFailed::folder, {.doc = "The folder that failed, when one did", .omit_empty = true});
  r.Field("error", &ScanFailed::error);
}
void Describe(Record<LibraryChanged>& r) {
  r.Name("LibraryChanged");
  r.Field("libraryId", &LibraryChanged::libraryId);
}
void Describe(Record<MatchStarted>& r) {
  r.Name("MatchStarted");
  r.Field("libraryId", &MatchStarted::libraryId);
  r.Field("total", &MatchStarted::total, {.doc = "Titles to match"});
}
void Describe(Record<MatchFinished>& r) {
  r.Name("MatchFinished");
  r.Field("libraryId", &MatchFinished::libraryId);
  r.Field("matched", &MatchFinished::matched);
  r.Field("unmatched", &MatchFinished::unmatched);
  r.Field("failed", &MatchFinished::failed);
  r.Field("durationMs", &MatchFinished::durationMs);
}
void Describe(Record<Ping>& r) {
  r.Name("Ping");
  r.Field("time", &Ping::time, {.doc = "The server's time in UTC, to the second"});
}
// One field list for the three activity records, so they differ only in the name passed in.
template <class T>
void DescribeActivity(Record<T>& r, std::string name) {
  r.Name(std::move(name), "activity");
  r.Field("playId", &T::playId);
  r.Field("userId", &T::userId);
  r.Field("state", &T::state);
  r.Field("positionMs", &T::positionMs);
  r.Field("reason", &T::reason, {.omit_empty = true});
  r.Field("message", &T::message, {.omit_empty = true});
}
void Describe(Record<Started>& r) { DescribeActivity(r, "Started"); }
void Describe(Record<Updated>& r) { DescribeActivity(r, "Updated"); }
void Describe(Record<Stopped>& r) { DescribeActivity(r, "Stopped"); }
void Describe(Record<WatchChanged>& r) {
  r.Name("WatchChanged");
  r.Field("itemType", &WatchChanged::itemType, {.enum_values = {"movie", "episode"}});
  r.Field("itemIds", &WatchChanged::itemIds, {.doc = "The movies or episodes that changed."});
}
void Describe(Record<PlexChanged>& r) {
  r.Name("PlexChanged", "plex");
  r.Field("connectionId", &PlexChanged::connectionId);
}
void Describe(Record<PlexHistoryChanged>& r) {
  r.Name("PlexHistoryChanged", "plex");
  r.Field("deletedIds", &PlexHistoryChanged::deletedIds, {.omit_empty = true});
  r.Field("cleared", &PlexHistoryChanged::cleared, {.omit_empty = true});
}
void Describe(Record<RequestsChanged>& r) {
  r.Name("RequestsChanged", "integrations");
  r.Field("requestId", &RequestsChanged::requestId);
  r.Field("status", &RequestsChanged::status);
}
void Describe(Record<ProblemsChanged>& r) {
  r.Name("ProblemsChanged", "integrations");
  r.Field("problemId", &ProblemsChanged::problemId);
}
void Describe(Record<Ready>& r) {
  r.Name("Ready", "trickplay");
  r.Field("fileId", &Ready::fileId);
}
void Describe(Record<FavouritesChanged>& r) { r.Name("FavouritesChanged", "guide"); }
void Describe(Record<RemindersChanged>& r) { r.Name("RemindersChanged", "guide"); }
void Describe(Record<Changed>& r) { r.Name("Changed", "dvr"); }
void Describe(Record<RowsChanged>& r) {
  r.Name("RowsChanged");
  r.Field("screen", &RowsChanged::screen);
}
void Describe(Record<ListsChanged>& r) {
  r.Name("ListsChanged");
  r.Field("listId", &ListsChanged::listId);
}

// The stream's event table: each payload record under its event name.
std::vector<Operation::StreamEvent> Table() {
  // Each name here must equal the Type a publisher gives the bus, since RunStream sends e->Type
  // unchanged as the SSE event name; the record only documents the data line.
  return {
      EventOf<ScanStarted>("scan.started"),
      EventOf<ScanProgress>("scan.progress"),
      EventOf<ScanFinished>("scan.finished"),
      EventOf<ScanFailed>("scan.failed"),
      EventOf<LibraryChanged>("library.changed"),
      EventOf<MatchStarted>("match.started"),
      EventOf<MatchProgress>("match.progress"),
      EventOf<MatchFinished>("match.finished"),
      EventOf<Ping>("ping"),
      EventOf<Started>("activity.started"),
      EventOf<Updated>("activity.updated"),
      EventOf<Stopped>("activity.stopped"),
      EventOf<WatchChanged>("watch.changed"),
      EventOf<PlexChanged>("plex.changed"),
      EventOf<PlexHistoryChanged>("plex.history.changed"),
      EventOf<RequestsChanged>("requests.changed"),
      EventOf<ProblemsChanged>("problems.changed"),
      EventOf<Ready>("trickplay.ready"),
      EventOf<FavouritesChanged>("live.favourites.changed"),
      EventOf<RemindersChanged>("live.reminders.changed"),
      EventOf<Changed>("live.recordings.changed"),
      EventOf<RowsChanged>("rows.changed"),
      EventOf<ListsChanged>("lists.changed"),
      EventOf<FollowsChanged>("follows.changed"),
  };
}

}  // namespace eventdoc

namespace {

// The loop tells ticks from bus events only by comparing Type with this value, so a published
// event of this type would be handled as a keep-alive.
constexpr std::string_view kTick = "\x01tick";  // never a published type

// A null clock falls back to the system clock; flooring to whole seconds drops the fraction, so
// 12:00:05.900 is sent as 12:00:05.
std::string NowToTheSecond(const core::Clock* clock) {
  if (!clock) clock = &core::SystemClock::Instance();
  auto now = std::chrono::floor<std::chrono::seconds>(clock->Now());
  return FormatTime(now);
}

void RunStream(const EventDeps& deps, httpd::ResponseWriter& w, httpd::Request& r) {
  httpd::EventStream stream(w);
  // The stream is made before this check, so with no bus the response opens and ends with an empty
  // body, as the no-bus test expects.
  if (!deps.Bus) return;
  // Without a Viewer function the default StreamViewer is used for both filtering and the session
  // check.
  StreamViewer viewer = deps.Viewer ? deps.Viewer(r) : StreamViewer{};

  // The predicate runs in publishers' threads, possibly after this request
  // is gone: it holds its own copy of what it reads.
  auto snapshot = std::make_shared<httpd::Request>(r);
  snapshot->body = nullptr;
  auto allowed = deps.AdminAllowed;
  // False when no AdminAllowed was given; otherwise it is asked again with the snapshot each time
  // an event is tested, not once at subscribe time.
  auto admin_allowed = [allowed, snapshot] { return allowed && allowed(*snapshot); };
  // auth.sessions passes for every subscriber so the loop can recheck this viewer's session; any
  // other event must pass For with the viewer's id, admin flag and admin_allowed before it is
  // queued.
  auto sub = deps.Bus->Stream([viewer, admin_allowed](const events::Event& e) {
    return e.Type == "auth.sessions" || e.For(viewer.UserID, viewer.IsAdmin, admin_allowed());
  });
  // Runs the bus's unsubscribe on every return below; declared before the ticker, it is destroyed
  // after it, so the ticker is stopped and joined before the subscription goes.
  struct Unsubscribe {
    std::function<void()> fn;
    ~Unsubscribe() { fn(); }
  } unsubscribe{sub.unsubscribe};

  // Returns whether the stream may go on. With no ValidateSession the stream ends at the first
  // tick or auth.sessions event; kUnknown lets it run until the next check; a valid session must
  // still belong to the same user with the same admin flag, so a user who lost admin is cut off.
  auto check_session = [&] {
    if (!deps.ValidateSession) return false;
    SessionCheck c = deps.ValidateSession(r.ctx, viewer.Token);
    if (c.kind == SessionCheck::kSignedOut) return false;
    if (c.kind == SessionCheck::kUnknown) return true;  // try again at the next tick
    return c.UserID == viewer.UserID && c.IsAdmin == viewer.IsAdmin;
  };

  // Sent after subscribing, so a client that has read the ping is already on the bus; a failed
  // write here returns before the ticker starts.
  if (!stream.Send("ping", "{\"time\":\"" + NowToTheSecond(deps.Clock) + "\"}")) return;

  // The ticker drops a marker into the stream's own queue.
  auto queue = sub.queue;
  auto every = deps.KeepAlive;
  // mu and cv are declared before the ticker that holds references to them, so they outlive it.
  std::mutex mu;
  std::condition_variable_any cv;
  // The predicate is always false, so wait_for returns only when the interval elapses or stop is
  // requested; each elapsed interval pushes one tick, and the jthread's destructor requests stop
  // and joins when RunStream returns.
  std::jthread ticker([queue, every, &mu, &cv](std::stop_token st) {
    std::unique_lock lock(mu);
    while (!cv.wait_for(lock, st, every, [] { return false; }) && !st.stop_requested()) {
      queue->TryPush(events::Event{std::string(kTick), nullptr, std::nullopt, nullptr});
    }
  });

  for (;;) {
    auto e = queue->Receive(r.ctx);
    if (!e) return;  // closed (fell behind) or the request ended
    if (e->Type == kTick) {
      // A tick rechecks the session before writing the comment line, so a revoked session ends the
      // stream within one interval even when no events flow.
      if (!check_session()) return;
      if (!stream.Comment("keep-alive")) return;
      continue;
    }
    if (e->Type == "auth.sessions") {
      if (!check_session()) return;
      continue;
    }
    // The same audience test the bus filter applied, run again on this thread before anything is
    // written.
    if (!e->For(viewer.UserID, viewer.IsAdmin, admin_allowed())) continue;
    // A null Data sends {}; dump with no indent and the replace handler for invalid UTF-8 gives
    // one compact line instead of throwing on bad bytes, e.g. data: {"itemType":"movie"}.
    std::string data = e->Data ? e->Data->dump(-1, ' ', false, Json::error_handler_t::replace) : "{}";
    if (!stream.Send(e->Type, data)) return;
  }
}

}  // namespace

void registerEvents(API& api, const EventDeps& deps) {
  // The deps are copied once into a shared const object that the handler and every stream it
  // starts keep alive, whatever happens to the caller's struct.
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
      .stream_events = eventdoc::Table(),
  };
  Register<Empty, Stream>(api, std::move(op), [d](httpd::Request& r, Empty&) -> core::Result<Stream> {
    // The handler itself returns at once; RunStream runs when the Stream's callback is handed the
    // writer, using the captured request.
    return Stream{[d, &r](httpd::ResponseWriter& w) { RunStream(*d, w, r); }};
  });
}

}  // namespace pellucine::api
