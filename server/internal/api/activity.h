// The API's side of the activity tracker: the activity settings, what is
// playing now and stopping a play, and the record the tracker keeps of a
// play as it starts (what the file is, how it streams, on which device).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "activity/tracker.h"
#include "api/middleware.h"
#include "auth/types.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/domain.h"
#include "db/queries_file_item.h"
#include "db/queries_title.h"
#include "db/queries_users.h"
#include "db/records_media_file.h"
#include "httpd/server.h"
#include "playback/profile.h"
#include "probe/media_info.h"

namespace pellucine::settings {
class Store;
}
namespace pellucine::upload {
class Limiter;
}
namespace pellucine::playback {
class Manager;
}

namespace pellucine::api {

struct Deps;
class API;

// The five activity settings from the store (absent: the defaults). A flag
// is on only when its text is exactly "1"; a minimum play or retention that
// is not a whole number of 0 or more takes its default, as does a key that
// cannot be read.
activity::Config ActivityConfig(const core::Context& ctx, const settings::Store* store);

// Stores the five settings one by one (the first failure is returned, keys
// written before it stay), then hands what the store now holds to the tracker
// when there is one.
core::Status saveActivitySettings(const core::Context& ctx, int64_t min_play_seconds, bool group_plays,
                                  int64_t retention_days, bool trim_stats, bool household,
                                  const settings::Store* store, activity::Tracker* tracker);

// ---------------------------------------------------------------- endpoints

// The activity endpoints' services; each may be absent.
struct ActivityDeps {
  // None: nothing is playing, and a stop answers 503.
  std::shared_ptr<activity::Tracker> Tracker;
  // None: admins see no upload figures.
  std::shared_ptr<upload::Limiter> Upload;
  // The playback engine; none: no transcoder figures.
  std::shared_ptr<playback::Manager> Engine;
};

// GET /api/activity and POST /api/activity/{playId}/stop.
void registerActivity(API& api, const ActivityDeps& deps);

// The signed-in person's id and admin flag; 401 "sign in required" without one.
struct Viewer {
  int64_t ID = 0;
  bool IsAdmin = false;
};
core::Result<Viewer> viewer(const httpd::Request& r);
// The person a view is about: what an admin asked for (0: everyone), and
// always the viewer's own id for anyone else.
int64_t scopeUser(const Viewer& v, int64_t asked);
// 503 "activity is not available".
core::Error noActivity();

// ---------------------------------------------------------------- the play start record

// What the play start record reads of the catalogue and the accounts.
using PlayStartQueries = db::Domains<db::FileItemQueries, db::TitleQueries, db::UserQueries>;

// What a file is, for history: its movie, its episode, a trailer of a movie,
// or the file by its own name.
activity::Item historyItem(const core::Context& ctx, PlayStartQueries q, const core::Logger& log,
                           const db::MediaFile& file);
// A trailer (an extra) as history shows it: "Trailer", or its movie's title
// and " · Trailer" with the movie's pictures.
activity::Item trailerItem(const core::Context& ctx, db::TitleQueries q, const core::Logger& log,
                           const db::MediaFile& file, activity::Item item);
// How a play streams: the source as probed (ext: the file's extension, with
// or without its dot) and what the decision sends. The encoder is left to
// the caller.
activity::Stream streamInfo(const probe::MediaInfo& info, std::string_view ext, const playback::Decision& d,
                            const playback::Request& req);
// The device a play runs on, from the player's description and the
// request's User-Agent; either may be absent.
activity::Device clientDevice(const httpd::Request* r, const playback::Client* client);
// The record a play begins with: the person, whether their history is kept
// (never for an extra), the device, the client address the network guard
// believes, the file, what it is and its duration. The caller adds the play
// ids, the stream, the watched-at mark and the start position.
activity::PlayStart playStart(const core::Context& ctx, const httpd::Request* r, const playback::Client* client,
                              PlayStartQueries q, const core::Logger& log, const auth::User& user,
                              const db::MediaFile& file);
// A play an admin stopped as 403 "this play was stopped by the server's
// admin" (with ": " and the admin's message when there is one); any other
// error unchanged.
core::Error terminatedError(core::Error err);

}  // namespace pellucine::api
