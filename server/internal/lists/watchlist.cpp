/*
 * Creates, renames and fills a person's watchlists and removes titles from them. Each Service
 * method runs its reads, checks and writes inside one db::Transaction, so the count and name
 * checks commit together with the insert or update they guard. Saving looks up a title's details
 * in stored rows before falling back on what the caller sent, and each change that removes or adds
 * an entry stamps the list's update time. Leave reads candidate entries first and asks when each
 * title was finished. It then deletes, in a transaction, the entries saved before that moment that
 * are still unchanged.
 */
#include "lists/watchlist.h"

#include <fmt/format.h>

#include <set>

#include "core/text.h"
#include "db/stored_time.h"
#include "parser/unicode.h"

namespace pellucine::lists {

namespace {

// Caller-given titles must be 1 to this many code points; years outside kFirstYear..kLastYear are
// dropped rather than refused.
constexpr int kMaxTitle = 300;
constexpr int64_t kFirstYear = 1870;
constexpr int64_t kLastYear = 2100;

size_t codePoints(std::string_view s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts
  // once.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// "/<letters, digits, '_' or '-'>.jpg" or ".png": a TMDB poster path.
bool posterPath(std::string_view p) {
  // Accepts "/a1_b-c.jpg"; refuses "/.jpg" with its empty stem, a missing leading slash, spaces or
  // dots in the stem, and any other extension.
  std::string_view stem;
  if (p.ends_with(".jpg") || p.ends_with(".png")) {
    stem = p.substr(0, p.size() - 4);
  } else {
    return false;
  }
  if (stem.size() < 2 || stem[0] != '/') return false;
  return std::all_of(stem.begin() + 1, stem.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

template <class T>
core::Result<std::optional<T>> optionalRow(core::Result<T> r) {
  if (r) return std::optional<T>(std::move(*r));
  if (r.error().Is(db::kErrNoRows)) return std::optional<T>();
  return std::unexpected(r.error());
}

core::Result<db::MediaList> createWatchlist(const core::Context& ctx, Queries& q, int64_t user_id,
                                            std::string_view name, bool remove_watched, core::TimePoint now) {
  // The cap is checked before the name, so a person at the limit hears about the limit first.
  auto mine = TRY(q.ListWatchlists(ctx, user_id));
  if (mine.size() >= static_cast<size_t>(kMaxWatchlists)) {
    return std::unexpected(invalid("You have {} watchlists, the most you can make.", kMaxWatchlists));
  }
  auto stored = TRY(watchlistName(name, mine, std::nullopt));
  // The list is created with kMaxWatchlistTitles as its size and remove_watched stored as 1 or 0.
  return q.CreateWatchlist(ctx, user_id, stored, kMaxWatchlistTitles, remove_watched ? 1 : 0, db::FormatTime(now));
}

core::Result<bool> save(const core::Context& ctx, Queries& q, core::TimePoint now, const db::MediaList& list,
                        const Service::Title& title) {
  // A title already on the list returns false before the capacity check, so saving it again to a
  // full list is not an error.
  auto there = TRY(optionalRow(q.GetWatchlistEntry(ctx, list.ID, title.MediaType, title.TMDBID)));
  if (there) return false;
  auto room = TRY(q.WatchlistRoom(ctx, list.ID));
  if (room.Entries >= kMaxWatchlistTitles) {
    return std::unexpected(invalid("A watchlist holds up to {} titles.", kMaxWatchlistTitles));
  }
  // describe takes the narrower db::WatchlistQueries interface, reached through this reference.
  db::WatchlistQueries& wq = q;
  auto facts = TRY(describe(ctx, wq, title));
  const std::string at = db::FormatTime(now);
  // The new entry's rank is one below every rank already on the list.
  TRY(q.InsertWatchlistEntry(ctx, db::InsertWatchlistEntryParams{
                                      .ListID = list.ID,
                                      .Rank = room.Lowest - 1,
                                      .MediaType = title.MediaType,
                                      .TmdbID = title.TMDBID,
                                      .ImdbID = facts.IMDbID,
                                      .Title = facts.Title,
                                      .Year = facts.Year,
                                      .PosterPath = facts.PosterPath,
                                      .AddedAt = at,
                                  }));
  // The list's update time moves only when an entry was added.
  TRY(q.TouchMediaList(ctx, at, list.ID));
  return true;
}

core::Result<bool> remove(const core::Context& ctx, Queries& q, core::TimePoint now, std::string_view media_type,
                          int64_t tmdb_id, const db::MediaList& list) {
  // Nothing deleted means false, and the list's time is left alone.
  if (TRY(q.DeleteWatchlistEntry(ctx, list.ID, media_type, tmdb_id)) == 0) return false;
  TRY(q.TouchMediaList(ctx, db::FormatTime(now), list.ID));
  return true;
}

}  // namespace

core::Error MakeSeveral(std::vector<db::MediaList> watchlists) {
  // The lists travel inside SeveralError so the caller can offer a choice.
  std::string msg = fmt::format("You have {} watchlists. Choose one to save to.", watchlists.size());
  return core::Error::Typed(SeveralError{std::move(watchlists)}, std::move(msg));
}

bool IsWatchlist(const db::MediaList& list) { return list.SourceKind == "watchlist"; }

core::Result<std::string> watchlistName(std::string_view name, const std::vector<db::MediaList>& watchlists,
                                        std::optional<int64_t> except) {
  // Names are trimmed, made valid UTF-8 and NFC-normalised before any check, and this normal form
  // is what gets stored.
  std::string normal = parser::text::NFC(core::ValidUTF8(core::TrimSpace(name)));
  if (normal.empty()) return std::unexpected(MakeInvalid("Give the watchlist a name."));
  // The limit counts code points, not bytes.
  if (codePoints(normal) > static_cast<size_t>(kMaxWatchlistName)) {
    return std::unexpected(invalid("A watchlist's name has at most {} characters.", kMaxWatchlistName));
  }
  for (const auto& w : watchlists) {
    // except skips the list being renamed, so keeping its name or changing only its letter case is
    // no clash.
    if (except && w.ID == *except) continue;
    // Other names are normalised the same way and compared case-insensitively; the refusal quotes
    // the clashing name as stored.
    if (parser::text::EqualFold(parser::text::NFC(core::ValidUTF8(w.Name)), normal)) {
      return std::unexpected(invalid("You already have a watchlist called {}.", w.Name));
    }
  }
  return normal;
}

core::Result<describedTitle> describe(const core::Context& ctx, db::WatchlistQueries& q, const Service::Title& t) {
  // Stored rows win over the caller: a saved movie, or for any other type a saved show, then a
  // title seen on a list; only then the caller's own fields.
  if (t.MediaType == "movie") {
    if (auto m = TRY(optionalRow(q.SavedMovieDetails(ctx, t.TMDBID)))) {
      return describedTitle{m->Title, m->Year, m->PosterPath, m->ImdbID};
    }
  } else if (auto s = TRY(optionalRow(q.SavedShowDetails(ctx, t.TMDBID)))) {
    // Shows carry no IMDb ID.
    return describedTitle{s->Title, s->Year, s->PosterPath, std::nullopt};
  }
  if (auto l = TRY(optionalRow(q.ListedTitleDetails(ctx, t.MediaType, t.TMDBID)))) {
    return describedTitle{l->Title, l->Year, l->PosterPath, l->ImdbID};
  }
  describedTitle own;
  own.Title = std::string(core::TrimSpace(t.Title));
  const size_t n = codePoints(own.Title);
  // Only the caller's title must be valid; a bad year or poster path is dropped and the title is
  // still saved.
  if (n < 1 || n > static_cast<size_t>(kMaxTitle)) {
    return std::unexpected(MakeInvalid("Say which title this is: the server has no record of it."));
  }
  if (t.Year >= kFirstYear && t.Year <= kLastYear) own.Year = t.Year;
  if (posterPath(t.PosterPath)) own.PosterPath = t.PosterPath;
  return own;
}

core::Result<db::MediaList> Service::CreateWatchlist(const core::Context& ctx, int64_t user_id, std::string_view name,
                                                     bool remove_watched) {
  db::MediaList made;
  // Counting, the name check and the insert share this transaction.
  TRY(db::Transaction(ctx, q_.db(), [&](Queries& tx) -> core::Status {
    made = TRY(createWatchlist(ctx, tx, user_id, name, remove_watched, now()));
    return {};
  }));
  return made;
}

core::Result<db::MediaList> Service::UpdateWatchlist(const core::Context& ctx, std::optional<std::string> name,
                                                     std::optional<bool> remove_watched, const db::MediaList& list) {
  db::MediaList updated;
  TRY(db::Transaction(ctx, q_.db(), [&](Queries& tx) -> core::Status {
    // Without a new name the stored name is kept and not rechecked.
    std::string stored = list.Name;
    if (name) {
      // Names are checked against the list owner's watchlists.
      auto mine = TRY(tx.ListWatchlists(ctx, list.OwnerID));
      stored = TRY(watchlistName(*name, mine, list.ID));
    }
    // An absent flag keeps the stored setting.
    const bool flag = remove_watched.value_or(list.RemoveWatched != 0);
    updated = TRY(tx.UpdateWatchlist(ctx, stored, flag ? 1 : 0, db::FormatTime(now()), list.ID));
    return {};
  }));
  return updated;
}

core::Result<bool> Service::SaveToWatchlist(const core::Context& ctx, const db::MediaList& list, const Title& title) {
  bool added = false;
  TRY(db::Transaction(ctx, q_.db(), [&](Queries& tx) -> core::Status {
    added = TRY(save(ctx, tx, now(), list, title));
    return {};
  }));
  return added;
}

core::Result<Service::SavedToOnly> Service::SaveToOnlyWatchlist(const core::Context& ctx, int64_t user_id,
                                                                const Title& title) {
  SavedToOnly out;
  TRY(db::Transaction(ctx, q_.db(), [&](Queries& tx) -> core::Status {
    // One time point serves both the created list and the saved entry.
    const core::TimePoint t = now();
    auto mine = TRY(tx.ListWatchlists(ctx, user_id));
    // More than one watchlist ends the body with a SeveralError listing them, before anything is
    // written.
    if (mine.size() > 1) return std::unexpected(MakeSeveral(std::move(mine)));
    if (mine.size() == 1) {
      out.List = std::move(mine.front());
    } else {
      // A person with no watchlist gets kDefaultWatchlist with remove_watched on, and the title is
      // then saved to it.
      out.List = TRY(createWatchlist(ctx, tx, user_id, kDefaultWatchlist, true, t));
      out.Created = true;
    }
    out.Added = TRY(save(ctx, tx, t, out.List, title));
    return {};
  }));
  return out;
}

core::Result<bool> Service::RemoveFromWatchlist(const core::Context& ctx, std::string_view media_type, int64_t tmdb_id,
                                                const db::MediaList& list) {
  bool removed = false;
  TRY(db::Transaction(ctx, q_.db(), [&](Queries& tx) -> core::Status {
    removed = TRY(remove(ctx, tx, now(), media_type, tmdb_id, list));
    return {};
  }));
  return removed;
}

core::Result<std::vector<db::MediaList>> Service::RemoveFromWatchlists(const core::Context& ctx, int64_t user_id,
                                                                       std::string_view media_type,
                                                                       int64_t tmdb_id) {
  std::vector<db::MediaList> held;
  TRY(db::Transaction(ctx, q_.db(), [&](Queries& tx) -> core::Status {
    // held is emptied at the start of the body, so it holds only what this run removed.
    held.clear();
    const core::TimePoint t = now();
    // Every watchlist of the person is tried; lists without the title stay out of held and keep
    // their time.
    for (auto& list : TRY(tx.ListWatchlists(ctx, user_id))) {
      if (TRY(remove(ctx, tx, t, media_type, tmdb_id, list))) held.push_back(std::move(list));
    }
    return {};
  }));
  return held;
}

core::Result<std::vector<db::MediaList>> Leave(const core::Context& ctx, Queries q, int64_t user_id,
                                               std::string_view media_type, const std::vector<int64_t>& tmdb_ids,
                                               core::TimePoint now, const FinishedLookup& finished) {
  // Empty input or no matching entries return before any transaction starts.
  if (tmdb_ids.empty()) return std::vector<db::MediaList>{};
  auto leaving = TRY(q.ListLeavingWatchlistEntries(ctx, media_type, user_id, tmdb_ids));
  if (leaving.empty()) return std::vector<db::MediaList>{};
  std::vector<int64_t> ids;
  for (const auto& e : leaving) ids.push_back(e.TmdbID);
  // A title on several lists is asked about only once.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto times = TRY(finished(ids));
  // No finish times means nothing leaves.
  if (times.empty()) return std::vector<db::MediaList>{};

  std::vector<db::MediaList> changed;
  TRY(db::Transaction(ctx, q.db(), [&](Queries& tx) -> core::Status {
    changed.clear();
    // The set touches each changed list once, in ID order.
    std::set<int64_t> touched;
    for (const auto& e : leaving) {
      auto at = times.find(e.TmdbID);
      // An entry stays unless its title has a finish time and was added strictly before it, so a
      // title saved after finishing stays.
      if (at == times.end() || !(db::ParseTime(e.AddedAt) < db::ParseTime(at->second))) continue;
      // The entries were read before this transaction: a rank freed since
      // may hold a title saved in between, which must not go in its place.
      auto still = TRY(optionalRow(tx.GetWatchlistEntry(ctx, e.ListID, media_type, e.TmdbID)));
      // A changed rank or save time means the row is no longer the one read, so it is kept.
      if (!still || still->Rank != e.Rank || still->AddedAt != e.AddedAt) continue;
      TRY(tx.DeleteMediaListEntry(ctx, e.ListID, e.Rank));
      touched.insert(e.ListID);
    }
    const std::string stamp = db::FormatTime(now);
    for (int64_t id : touched) {
      TRY(tx.TouchMediaList(ctx, stamp, id));
      // Lists are re-read after the touch so callers get their new update time.
      changed.push_back(TRY(tx.GetMediaList(ctx, id)));
    }
    return {};
  }));
  return changed;
}

}  // namespace pellucine::lists
