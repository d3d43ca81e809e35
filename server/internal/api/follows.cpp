/*
 * Serves followed shows and the feed of their new episodes. The Describe functions give each reply
 * record its JSON names and docs. The operations read and write follows through db::FollowQueries,
 * and registerFollows wires them to HTTP routes. A follow is added in one transaction that checks
 * for an existing follow and for the limit; adding and removing announce "follows.changed" only
 * when a row actually changed. newEpisodes turns a numeric cursor into a page of arrivals grouped
 * by TMDB id, and stops the next cursor just below the first row it could not list yet. When deps
 * is null the routes still register, but they answer 503 before any handler dereferences it.
 */
#include "api/follows.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "api/access.h"
#include "db/stored_time.h"
#include "events/bus.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<FollowsChanged>& r) {
  r.Name("FollowsChanged");
  r.Field("tmdbId", &FollowsChanged::tmdbId, {.doc = "The show's TMDB id, as in listFollows."});
  r.Field("following", &FollowsChanged::following, {.doc = "Whether the person follows it now."});
}

void Describe(Record<FollowedShow>& r) {
  r.Name("FollowedShow");
  r.Field("id", &FollowedShow::id);
  r.Field("title", &FollowedShow::title);
  r.Field("posterPath", &FollowedShow::posterPath, {.omit_empty = true});
}

void Describe(Record<FollowLatest>& r) {
  r.Name("FollowLatest");
  r.Field("season", &FollowLatest::season);
  r.Field("number", &FollowLatest::number);
  r.Field("title", &FollowLatest::title, {.omit_empty = true});
  r.Field("arrivedAt", &FollowLatest::arrivedAt);
}

void Describe(Record<Follow>& r) {
  r.Name("Follow");
  r.Field("tmdbId", &Follow::tmdbId, {.doc = "The show's TMDB id: what removeFollow takes."});
  r.Field("title", &Follow::title, {.doc = "The show's title, kept for a show that has left the library."});
  r.Field("followedAt", &Follow::followedAt);
  r.Field("show", &Follow::show,
          {.doc = "The show, while it is in a library. Absent once it has left every library.", .omit_empty = true});
  r.Field("latest", &Follow::latest,
          {.doc = "The newest episode that arrived for it, announced or not. Absent when none has.",
           .omit_empty = true});
}

void Describe(Record<FollowList>& r) {
  r.Name("FollowList");
  r.Field("follows", &FollowList::follows, {.doc = "Newest follow first."});
}

void Describe(Record<NewEpisodeShow>& r) {
  r.Name("NewEpisodeShow");
  r.Field("id", &NewEpisodeShow::id);
  r.Field("tmdbId", &NewEpisodeShow::tmdbId);
  r.Field("title", &NewEpisodeShow::title);
  r.Field("posterPath", &NewEpisodeShow::posterPath, {.omit_empty = true});
}

void Describe(Record<NewEpisode>& r) {
  r.Name("NewEpisode");
  r.Field("id", &NewEpisode::id, {.doc = "The episode's ID."});
  r.Field("season", &NewEpisode::season);
  r.Field("number", &NewEpisode::number);
  r.Field("title", &NewEpisode::title, {.omit_empty = true});
  r.Field("stillPath", &NewEpisode::stillPath, {.omit_empty = true});
  r.Field("arrivedAt", &NewEpisode::arrivedAt,
          {.doc = "When its first file was linked to it, in any library."});
}

void Describe(Record<NewEpisodeOpen>& r) {
  r.Name("NewEpisodeOpen");
  r.Field("episodeId", &NewEpisodeOpen::episodeId);
  r.Field("season", &NewEpisodeOpen::season);
  r.Field("number", &NewEpisodeOpen::number);
}

void Describe(Record<NewEpisodeGroup>& r) {
  r.Name("NewEpisodeGroup");
  r.Field("show", &NewEpisodeGroup::show);
  // count and episodes differ once a show has more than kGroupEpisodes arrivals in one reply:
  // groupReply counts all of them but names only the first five.
  r.Field("count", &NewEpisodeGroup::count,
          {.doc = "How many episodes arrived, which may be more than episodes lists."});
  r.Field("episodes", &NewEpisodeGroup::episodes,
          {.doc = "Earliest first (by season, specials last, then episode), at most 5."});
  r.Field("open", &NewEpisodeGroup::open, {.doc = "The earliest of them, for the notification to open."});
}

void Describe(Record<NewEpisodes>& r) {
  r.Name("NewEpisodes");
  // The cursor is the decimal arrival id that readCursor parses back; any other text sent as after
  // is refused with 422.
  r.Field("cursor", &NewEpisodes::cursor,
          {.doc = "Keep it and send it as after next time. An opaque string."});
  r.Field("shows", &NewEpisodes::shows,
          {.doc = "One a show, the show with the newest arrival first; at most 50."});
}

// ---------------------------------------------------------------- follows

void publishFollowsChanged(int64_t user_id, int64_t tmdb_id, bool following, const FollowDeps& deps) {
  // Without a bus the change is simply not announced; the stored follow is unaffected.
  if (!deps.Bus) return;
  // The record is serialised with ToJSON and parsed back into a Json value for the bus; the
  // audience names only this user, and subscribers see its second field as To->Private.
  deps.Bus->Publish("follows.changed", Json::parse(ToJSON(FollowsChanged{tmdb_id, following})),
                    events::Audience{user_id, true, false});
}

core::Result<bool> addFollow(const core::Context& ctx, const FollowDeps& deps, int64_t user_id,
                             const db::Show& show) {
  // The stamp comes from deps.Now(), so an injected Clock fixes it; it is taken once, before the
  // transaction opens.
  const std::string created_at = db::FormatTime(deps.Now());
  bool added = false;
  // The existence check, the limit check and the insert share one transaction, so two concurrent
  // follows of different shows at 499 cannot both see room: one is added and the other gets 409.
  // The lambda only sets added, and publishing waits until the transaction has returned.
  TRY(db::Transaction(ctx, deps.Queries.db(), [&](db::FollowQueries& q) -> core::Status {
    // Already followed: success with added left false, so following again publishes nothing and is
    // never refused by the limit.
    if (TRY(q.IsFollowingShow(ctx, user_id, show.TmdbID))) return {};
    // The limit counts the person's follows before this one: at 499 the insert goes ahead and
    // makes 500, at 500 any new show is refused with 409.
    if (TRY(q.CountShowFollows(ctx, user_id)) >= kMaxFollows) {
      return core::Fail(NewError(
          409, fmt::format("you follow {} shows, the most one person may; stop following one to follow another",
                           kMaxFollows)));
    }
    // The newest arrival id overall at this moment is stored with the follow, marking where
    // arrivals begin to count for it.
    const int64_t since = TRY(q.LatestArrivalID(ctx));
    // added is true only when the insert affected at least one row.
    added = TRY(q.InsertShowFollow(ctx, user_id, show.TmdbID, show.Title, since, created_at)) > 0;
    return {};
  }));
  // Published after the transaction returns, so a failed or refused follow announces nothing.
  if (added) publishFollowsChanged(user_id, show.TmdbID, true, deps);
  return added;
}

core::Status unfollow(const core::Context& ctx, int64_t user_id, int64_t tmdb_id, const FollowDeps& deps) {
  db::FollowQueries q(deps.Queries);
  // Deleting a follow that does not exist succeeds silently; only an actual deletion is announced,
  // with following false.
  if (TRY(q.DeleteShowFollow(ctx, user_id, tmdb_id)) > 0) publishFollowsChanged(user_id, tmdb_id, false, deps);
  return {};
}

core::Result<FollowList> listFollows(const core::Context& ctx, db::FollowQueries q, int64_t user_id) {
  FollowList out;
  for (auto& row : TRY(q.ListShowFollows(ctx, user_id))) {
    Follow f;
    f.tmdbId = row.TmdbID;
    f.title = std::move(row.Title);
    // CreatedAt is the string db::FormatTime wrote in addFollow, parsed back into a time point.
    f.followedAt = db::ParseTime(row.CreatedAt);
    // ShowID is absent once the show is in no library; the follow is still listed, with its stored
    // title and no show.
    if (row.ShowID) {
      // A missing show title or poster becomes an empty string, and the empty poster is then
      // omitted from the JSON.
      f.show = FollowedShow{*row.ShowID, row.ShowTitle.value_or(""), row.ShowPosterPath.value_or("")};
    }
    // latest is set only when arrival time, season and number are all present; a missing title
    // becomes empty.
    if (row.LatestArrivedAt && row.LatestSeason && row.LatestNumber) {
      f.latest = FollowLatest{*row.LatestSeason, *row.LatestNumber, row.LatestTitle.value_or(""),
                              db::ParseTime(*row.LatestArrivedAt)};
    }
    out.follows.push_back(std::move(f));
  }
  return out;
}

core::Result<std::vector<EpisodeCard>> followedEpisodes(const core::Context& ctx, db::FollowQueries q,
                                                        int64_t user_id, core::TimePoint now) {
  std::vector<EpisodeCard> out;
  // The window starts at now minus kFeedWindow (seven days), passed as a formatted time, and at
  // most kFollowedRow (20) rows are asked for. The newest-first order and the file each card names
  // come from the query.
  for (auto& row : TRY(q.ListNewestFollowedArrivals(ctx, user_id, db::FormatTime(now - kFeedWindow),
                                                    kFollowedRow))) {
    EpisodeCard c;
    c.episodeId = row.EpisodeID;
    c.showId = row.ShowID;
    c.showTitle = std::move(row.ShowTitle);
    c.seasonNumber = row.SeasonNumber;
    c.episodeNumber = row.EpisodeNumber;
    c.title = std::move(row.Title);
    c.overview = std::move(row.Overview);
    // Nullable columns fall back to empty strings and a zero runtime.
    c.airDate = row.AirDate.value_or("");
    c.stillPath = row.StillPath.value_or("");
    c.showPosterPath = row.ShowPosterPath.value_or("");
    c.showBackdropPath = row.ShowBackdropPath.value_or("");
    c.runtimeMin = row.RuntimeMin.value_or(0);
    c.showTmdbId = row.TmdbID;
    c.addedAt = db::ParseTime(row.ArrivedAt);
    // Every card here is marked new, since the query is bounded by the feed window passed above.
    c.isNew = true;
    // A file id of zero or below leaves hasFile and fileId unset.
    if (row.FileID > 0) {
      c.hasFile = true;
      c.fileId = row.FileID;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// ---------------------------------------------------------------- the feed

namespace {

// One show's arrivals in the feed.
struct group {
  // The group's largest arrival id. Rows are read in ascending id order, so each push overwrites
  // it with a larger id; newEpisodes orders groups by it, newest first.
  int64_t newest = 0;
  std::vector<db::ListFollowedArrivalsRow> episodes;
};

// Earliest first: by season with specials after every other season, then by number.
bool earlier(const db::ListFollowedArrivalsRow& a, const db::ListFollowedArrivalsRow& b) {
  // The leading bool is false for ordinary seasons and true for season 0, and false sorts first.
  // So S3E1 (false,3,1) comes before S3E2 (false,3,2), which comes before the special S0E1
  // (true,0,1).
  return std::make_tuple(a.SeasonNumber == 0, a.SeasonNumber, a.EpisodeNumber) <
         std::make_tuple(b.SeasonNumber == 0, b.SeasonNumber, b.EpisodeNumber);
}

NewEpisodeGroup groupReply(group& g) {
  // stable_sort keeps arrival order among rows with equal season and number.
  std::stable_sort(g.episodes.begin(), g.episodes.end(), earlier);
  // A group is only created together with a row pushed into it, so front() exists. After sorting
  // it is the earliest episode, which supplies the show fields and open.
  const auto& first = g.episodes.front();
  NewEpisodeGroup out;
  out.show = NewEpisodeShow{first.ShowID, first.TmdbID, first.ShowTitle, first.ShowPosterPath.value_or("")};
  // count covers every arrival of the group in this reply, while episodes stops at kGroupEpisodes:
  // 8 arrivals give count 8 and five episodes, numbers 1 to 5.
  out.count = static_cast<int64_t>(g.episodes.size());
  out.open = NewEpisodeOpen{first.EpisodeID, first.SeasonNumber, first.EpisodeNumber};
  for (size_t i = 0; i < g.episodes.size() && i < kGroupEpisodes; ++i) {
    const auto& e = g.episodes[i];
    out.episodes.push_back(NewEpisode{e.EpisodeID, e.SeasonNumber, e.EpisodeNumber, e.Title,
                                      e.StillPath.value_or(""), db::ParseTime(e.ArrivedAt)});
  }
  return out;
}

// A cursor sent back: a base-10 integer of 0 or more, nothing else.
std::optional<int64_t> readCursor(const std::string& text) {
  int64_t v = 0;
  // from_chars in base 10 accepts no leading space or plus sign, so " 1" and "+1" fail; "0x1"
  // stops after the "0", and a value beyond int64 fails with result_out_of_range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  // The whole string must be consumed and the value must be non-negative: "-1" parses but is
  // refused, and "1.5" leaves ".5" unread. Leading zeros pass, so "007" is 7.
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

}  // namespace

core::Result<NewEpisodes> newEpisodes(const core::Context& ctx, db::FollowQueries q, int64_t user_id,
                                      const std::string& after, core::TimePoint now) {
  // The newest arrival id of all arrivals, not only this person's; it bounds the scan and becomes
  // the cursor when nothing stops it.
  const int64_t latest = TRY(q.LatestArrivalID(ctx));
  // Arrivals with ArrivedAt at or after this edge are under kArrivalWait (two minutes) old and are
  // held back. The check below compares formatted strings, so it relies on ArrivedAt having the
  // same format.
  const std::string wait_edge = db::FormatTime(now - kArrivalWait);
  NewEpisodes out;

  // A device starts from now, but never past an arrival that is still waiting.
  if (after.empty()) {
    // The wait edge goes where the main query takes the window start, with a limit of one, to find
    // this person's lowest-id arrival that is still waiting.
    auto waiting = TRY(q.ListFollowedArrivals(ctx, 0, latest, user_id, wait_edge, 1));
    // Example: with newest id 7 and arrival 6 still waiting the cursor is "5", so arrival 6 is
    // listed once its wait ends; with none waiting it is "7".
    out.cursor = std::to_string(waiting.empty() ? latest : waiting.front().ID - 1);
    return out;
  }
  const auto from = readCursor(after);
  // Anything readCursor refuses, such as "x" or "-1", is answered with 422.
  if (!from) return core::Fail(NewError(422, "after is a cursor from an earlier reply"));
  // At or beyond the newest arrival (a database restored from an older copy, say).
  if (*from >= latest) {
    // The cursor is pulled back to the newest id, and nothing is listed.
    out.cursor = std::to_string(latest);
    return out;
  }

  // Asks for one row more than kFeedArrivals, 201 in all, so a full reply can be told apart from
  // one that ended; the extra row only sets the cursor.
  auto rows = TRY(q.ListFollowedArrivals(ctx, *from, latest, user_id, db::FormatTime(now - kFeedWindow),
                                         kFeedArrivals + 1));
  // If no row stops the loop, the cursor jumps to latest. It passes over arrivals the query did
  // not return for this person, such as finished episodes or missing files.
  int64_t cursor = latest;
  std::map<int64_t, group> groups;  // by TMDB id
  for (size_t i = 0; i < rows.size(); ++i) {
    auto& row = rows[i];
    // Rows come in ascending id order, so the first row that stops the loop bounds everything
    // after it too.
    const bool waiting = row.ArrivedAt >= wait_edge;
    const bool full = static_cast<int64_t>(i) == kFeedArrivals;
    // A row of a show already grouped still fits when 50 shows are grouped; only a 51st show stops
    // the reply.
    const bool another_show = !groups.contains(row.TmdbID) && groups.size() >= kFeedShows;
    if (waiting || full || another_show) {
      // The cursor stops one below the row left out, so the next call, which reads rows above its
      // cursor, starts with that row. Example: 201 rows whose last id is 201 stop there, with
      // cursor 200.
      cursor = row.ID - 1;
      break;
    }
    // operator[] creates the group on a show's first row; keying by TMDB id puts every show row
    // sharing that id into one group.
    auto& g = groups[row.TmdbID];
    g.newest = row.ID;
    g.episodes.push_back(std::move(row));
  }

  std::vector<group*> order;
  // Pointers into the map stay valid because groups is not changed after this.
  for (auto& [tmdb_id, g] : groups) order.push_back(&g);
  // Groups are ordered by their newest arrival id, largest first: shows 1 to 50, each arriving
  // once in that order, come out with show 50 first and show 1 last.
  std::sort(order.begin(), order.end(), [](const group* a, const group* b) { return a->newest > b->newest; });
  for (group* g : order) out.shows.push_back(groupReply(*g));
  out.cursor = std::to_string(cursor);
  return out;
}

// ---------------------------------------------------------------- endpoints

namespace {

struct ShowInput {
  int64_t id = 0;
};
void Describe(Record<ShowInput>& r) { r.Path("id", &ShowInput::id, {.doc = "The show's ID."}); }

struct TMDBInput {
  int64_t tmdbId = 0;
};
void Describe(Record<TMDBInput>& r) {
  r.Path("tmdbId", &TMDBInput::tmdbId, {.doc = "The followed show's TMDB id, as in listFollows."});
}

struct FeedInput {
  std::string after;
};
void Describe(Record<FeedInput>& r) {
  // max_length 20 fits the 19 digits of the largest int64, with one character to spare.
  r.Query("after", &FeedInput::after,
          {.doc = "The cursor from the device's last reply. Without it, the reply has the current cursor and no "
                  "shows: a device starts from now.",
           .max_length = 20});
}

struct FollowListOutput {
  FollowList body;
};
void Describe(Record<FollowListOutput>& r) { r.Body(&FollowListOutput::body); }

struct NewEpisodesOutput {
  NewEpisodes body;
};
void Describe(Record<NewEpisodesOutput>& r) { r.Body(&NewEpisodesOutput::body); }

core::Result<db::Show> showByID(const core::Context& ctx, const FollowDeps& deps, int64_t id) {
  auto show = db::CatalogueQueries(deps.Queries).GetShow(ctx, id);
  // Any lookup failure goes through notFound; the two routes by show id list 404 for it.
  if (!show) return core::Fail(notFound(show.error(), "show not found"));
  return std::move(*show);
}

// Registered even without the catalogue, so the document lists them; they
// answer 503 until it is there.
Operation withDeps(Operation op, const std::shared_ptr<const FollowDeps>& deps) {
  op.tags = {"follows"};
  // Without deps the handlers, which dereference deps, must not run: the added middleware writes
  // the 503 problem and never calls the next step it is given.
  if (!deps) {
    op.middlewares.push_back([](httpd::ResponseWriter& w, httpd::Request&, const std::function<void()>&) {
      WriteProblem(w, APIError{503, "follows are not available", "", {}, {}});
    });
  }
  signedInOp(op);
  return op;
}

}  // namespace

void registerFollows(API& api, std::shared_ptr<const FollowDeps> deps) {
  Register<ShowInput, Empty>(
      api,
      withDeps({.method = "PUT", .path = "/api/shows/{id}/follow", .operation_id = "followShow",
                .summary = "Follow a show for the signed-in person",
                .description = "Following is kept by the show's TMDB id, so it covers the show in every library. "
                               "Only episodes that arrive from now on count. At most 500 a person: past that the "
                               "reply is 409.",
                .errors = {401, 404, 409}},
               deps),
      [deps](httpd::Request& r, ShowInput& in) -> core::Result<Empty> {
        auto user = TRY(currentUser(r));
        auto show = TRY(showByID(r.ctx, *deps, in.id));
        // Whether a follow was added is dropped: following a show already followed also answers
        // with an empty success.
        TRY(addFollow(r.ctx, *deps, user.ID, show));
        return Empty{};
      });

  Register<ShowInput, Empty>(
      api,
      withDeps({.method = "DELETE", .path = "/api/shows/{id}/follow", .operation_id = "unfollowShow",
                .summary = "Stop following a show for the signed-in person", .errors = {401, 404}},
               deps),
      [deps](httpd::Request& r, ShowInput& in) -> core::Result<Empty> {
        auto user = TRY(currentUser(r));
        // Unfollowing by show id needs the show to be in a library, hence the 404; removeFollow
        // covers a show that has left every library.
        auto show = TRY(showByID(r.ctx, *deps, in.id));
        TRY(unfollow(r.ctx, user.ID, show.TmdbID, *deps));
        return Empty{};
      });

  Register<Empty, FollowListOutput>(
      api,
      withDeps({.method = "GET", .path = "/api/me/follows", .operation_id = "listFollows",
                .summary = "The shows the signed-in person follows", .errors = {401}},
               deps),
      [deps](httpd::Request& r, Empty&) -> core::Result<FollowListOutput> {
        auto user = TRY(currentUser(r));
        // deps->Queries is handed over as the db::FollowQueries that listFollows takes.
        return FollowListOutput{TRY(listFollows(r.ctx, deps->Queries, user.ID))};
      });

  Register<TMDBInput, Empty>(
      api,
      withDeps({.method = "DELETE", .path = "/api/me/follows/{tmdbId}", .operation_id = "removeFollow",
                .summary = "Stop following a show by its TMDB id",
                .description = "Works for a show that is no longer in any library, and for one not followed.",
                .errors = {401}},
               deps),
      [deps](httpd::Request& r, TMDBInput& in) -> core::Result<Empty> {
        auto user = TRY(currentUser(r));
        // There is no show lookup here, so an unknown or unfollowed TMDB id still succeeds.
        TRY(unfollow(r.ctx, user.ID, in.tmdbId, *deps));
        return Empty{};
      });

  Register<FeedInput, NewEpisodesOutput>(
      api,
      withDeps(
          {.method = "GET", .path = "/api/me/new-episodes", .operation_id = "listNewEpisodes",
           .summary = "Episodes that arrived for the shows the signed-in person follows",
           .description =
               "What a device notifies about. Episodes that arrived after the cursor and after the person followed "
               "the show, that they haven't finished since it arrived, with a file still present, at most 7 days "
               "ago, grouped by show. An episode arrives once, in whichever library it reaches first, and is listed "
               "only when the file it came with was added in the last 7 days (the New badge's measure); a copy in "
               "another library, or in a library removed and added again, is not new. Each episode named has a "
               "present file, in any library. An arrival waits 2 minutes before it is listed, so episodes copied "
               "in together come as one group; the cursor never passes one that is waiting, nor one a full reply "
               "left out.",
           .errors = {401, 422}},
          deps),
      [deps](httpd::Request& r, FeedInput& in) -> core::Result<NewEpisodesOutput> {
        auto user = TRY(currentUser(r));
        // The time comes from deps, so an injected Clock fixes both the wait edge and the feed
        // window.
        return NewEpisodesOutput{TRY(newEpisodes(r.ctx, deps->Queries, user.ID, in.after, deps->Now()))};
      });
}

}  // namespace pellucine::api
