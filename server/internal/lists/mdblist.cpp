/*
 * Reads lists from the MDBList API and turns them into list entries. NewMDBList fills in a default
 * base, HTTP client and rate limiter. get adds the key, waits on the limiter, sends the request
 * and maps HTTP statuses onto refusals or parsed JSON. Info and Items decode a list's description
 * and its items leniently, taking numbers written as strings. MDBListSource::Fetch parses the
 * person's reference, works out the list's page link, reads items, looks up missing TMDB ids by
 * IMDb and then TVDB id, and hands the entries to finish. The key sits behind a shared mutex, so
 * SetKey can replace it while fetches read it.
 */
#include "lists/mdblist.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "httpx/helpers.h"
#include "lists/sources.h"

namespace pellucine::lists {

using Json = nlohmann::json;

namespace {

// The code's text serves both as the RefusedError reason Describe shows and as the error's
// message, with the code attached.
core::Error refusal(const core::Code& code) {
  return core::Error::Typed(RefusedError{std::string(code.text)}, std::string(code.text), &code);
}

const RE2& namePattern() {
  // A user or slug is 1 to 100 letters, digits or "_.~-", so no slash, query or percent sign
  // reaches the request path.
  static const RE2 re("^[A-Za-z0-9_.~-]{1,100}$");
  return re;
}

const RE2& posterPattern() {
  static const RE2 re(R"(^https://image\.tmdb\.org/t/p/[a-z0-9]+(/[A-Za-z0-9_-]+\.(?:jpg|png|webp))$)");
  return re;
}

// Form encoding: unreserved bytes stay, a blank is "+", the rest %XX.
std::string formEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ') {
      out += '+';
    } else {
      // Encoding one byte at a time means a multi-byte character comes out as one escape per byte.
      out += core::PercentEncode(std::string_view(&c, 1));
    }
  }
  return out;
}

std::string text(const Json& j, const char* key) {
  auto it = j.find(key);
  // A missing key or a value that is not a string gives "".
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

int64_t flexAt(const Json& j, const char* key) {
  auto it = j.find(key);
  // A missing key gives 0; anything present goes through flexInt.
  return it == j.end() ? 0 : flexInt(*it);
}

MDBListItem readItem(const Json& j) {
  MDBListItem v;
  // A null entry in an array becomes an all-empty item and is still kept.
  if (!j.is_object()) return v;
  v.Rank = flexAt(j, "rank");
  v.Title = text(j, "title");
  v.ReleaseYear = flexAt(j, "release_year");
  v.MediaType = text(j, "mediatype");
  v.IMDbID = text(j, "imdb_id");
  v.TVDBID = flexAt(j, "tvdb_id");
  v.TMDBID = flexAt(j, "tmdb_id");
  v.Poster = text(j, "poster");
  // The nested ids are kept apart from the top-level ones; readers prefer the nested ones and fall
  // back to the others.
  if (auto ids = j.find("ids"); ids != j.end() && ids->is_object()) {
    v.IDs.TMDB = flexAt(*ids, "tmdb");
    v.IDs.IMDb = text(*ids, "imdb");
    v.IDs.TVDB = flexAt(*ids, "tvdb");
  }
  return v;
}

// An array of items, each of which must be an object (or null).
core::Result<std::vector<MDBListItem>> readItems(const Json& j, const char* what, const char* default_type = "") {
  // A missing array (null) reads as no items, so an object reply with only movies is accepted.
  if (j.is_null()) return std::vector<MDBListItem>{};
  if (!j.is_array()) return core::Fail(fmt::format("{} is not an array", what));
  std::vector<MDBListItem> out;
  for (const auto& e : j) {
    if (!e.is_object() && !e.is_null()) return core::Fail(fmt::format("an item of {} is not an object", what));
    auto item = readItem(e);
    // In an object reply the type comes from the array's name; "show" is later read as "tv".
    if (item.MediaType.empty()) item.MediaType = default_type;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

const core::Error& ErrMDBListNoKey() {
  // Built once on first use; every call returns the same object.
  static const core::Error e = refusal(kErrMDBListNoKey);
  return e;
}
const core::Error& ErrMDBListKeyRefused() {
  static const core::Error e = refusal(kErrMDBListKeyRefused);
  return e;
}
const core::Error& ErrMDBListNoSuchList() {
  static const core::Error e = refusal(kErrMDBListNoSuchList);
  return e;
}

int64_t flexInt(const Json& v) {
  // The value is written back to JSON text and its quotes stripped, so 42 and "42" both read as
  // 42; null, empty text and anything wholeNumber rejects give 0.
  std::string raw = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string_view s = core::Trim(raw, "\"");
  if (s.empty() || s == "null") return 0;
  return wholeNumber(s).value_or(0);
}

// ---------------------------------------------------------------- client

MDBList::MDBList(std::string_view key, std::string base, std::shared_ptr<const httpx::Client> http,
                 std::shared_ptr<httpx::Limiter> limiter, const core::WaitClock* clock)
    : key_(core::TrimSpace(key)),
      base_(std::move(base)),
      http_(std::move(http)),
      limiter_(std::move(limiter)),
      clock_(clock ? *clock : core::SystemWaitClock::Instance()) {}

std::shared_ptr<MDBList> NewMDBList(std::string_view key, std::string_view base,
                                    std::shared_ptr<const httpx::Client> http, std::shared_ptr<httpx::Limiter> limiter,
                                    const core::WaitClock* clock) {
  // A blank base uses the default API; trailing slashes go so that paths starting with "/" don't
  // double them.
  std::string b(core::TrimSpace(base));
  if (b.empty()) b = kMDBListAPI;
  while (b.ends_with('/')) b.pop_back();
  if (!http) {
    // The default client waits 20 seconds at most and follows redirects only to the same host.
    http = std::make_shared<const httpx::Client>(
        httpx::ClientOptions{.Timeout = std::chrono::seconds(20), .CheckRedirect = httpx::SameHost});
  }
  // A limiter is made here only when none is shared by the caller.
  if (!limiter) limiter = std::make_shared<httpx::Limiter>(2, 4, clock);
  return std::make_shared<MDBList>(key, std::move(b), std::move(http), std::move(limiter), clock);
}

// A null client or an empty key counts as not configured.
bool Configured(const MDBList* c) { return c && !c->Key().empty(); }

std::string MDBList::Key() const {
  // Readers share the lock; SetKey takes it alone.
  std::shared_lock lock(mu_);
  return key_;
}

void MDBList::SetKey(std::string_view key) {
  std::unique_lock lock(mu_);
  key_ = std::string(core::TrimSpace(key));
}

// The key is passed in rather than read here so that Verify can try a key that is not yet stored.
core::Result<Json> MDBList::get(const core::Context& ctx, const std::string& key, const std::string& path,
                                Values query) const {
  // Failing before the limiter means a missing key costs no rate-limit slot and sends no request.
  if (key.empty()) return core::Fail(ErrMDBListNoKey());
  // query is taken by value, so adding the key leaves the caller's map alone.
  query["apikey"] = key;
  TRY(limiter_->Wait(ctx));
  std::string encoded;
  for (const auto& [k, v] : query) {  // std::map: keys in sorted order
    if (!encoded.empty()) encoded += '&';
    encoded += formEscape(k) + "=" + formEscape(v);
  }
  httpx::Request req{.Method = "GET", .URL = base_ + path + "?" + encoded, .Header = {{"Accept", "application/json"}}};
  auto resp = http_->Do(ctx, req, kMDBListMaxReply);
  if (!resp) {
    // An oversized reply is reported with its size limit; other transport errors pass through
    // Redact before they are wrapped.
    if (resp.error().Is(httpx::kErrReplyTooLarge)) {
      return std::unexpected(core::Error::Wrap("mdblist: read " + path, httpx::TooLarge(kMDBListMaxReply)));
    }
    return std::unexpected(core::Error::Wrap("mdblist", httpx::Redact(resp.error())));
  }
  switch (resp->StatusCode) {
    case 200: {
      // Parsing does not throw; bad JSON comes back discarded.
      Json j = Json::parse(resp->Body, nullptr, false);
      if (j.is_discarded()) {
        return std::unexpected(core::Error::Wrap("mdblist: decode " + path, core::Error("invalid JSON")));
      }
      return j;
    }
    case 401:
    case 403:
      return core::Fail(ErrMDBListKeyRefused());
    case 404:
      return core::Fail(ErrMDBListNoSuchList());
    case 429: {
      // Retry-After is read against the clock's now with a bound of 24 hours; when it is absent
      // the wait is zero.
      auto [wait, found] = httpx::RetryAfter(resp->Get("Retry-After").value_or(""), clock_.Now(), std::chrono::hours(24));
      if (!found) wait = core::Duration::zero();
      return std::unexpected(core::Error::Typed(MDBListLimitError{wait}, std::string(kMDBListLimitText)));
    }
    default: {
      Json j = Json::parse(resp->Body, nullptr, false);
      std::string said;
      // The two fields are joined by a blank and trimmed below, so one missing field leaves no
      // stray space.
      if (j.is_object()) said = text(j, "error") + " " + text(j, "detail");
      // A reply that repeats the key must not carry it into logs.
      for (size_t at; (at = said.find(key)) != std::string::npos;) said.replace(at, key.size(), "(key)");
      return core::Fail(fmt::format("mdblist: {} returned {}: {}", path, resp->StatusCode, core::TrimSpace(said)));
    }
  }
}

core::Status MDBList::Verify(const core::Context& ctx, std::string_view key) const {
  // A trimmed key is tried on "/user"; a 401 or 403 returns the key-refused error.
  TRY(get(ctx, std::string(core::TrimSpace(key)), "/user", {}));
  return {};
}

std::string MDBList::path(const MDBListRef& ref) {
  // A numeric id wins; otherwise user and slug, each percent-encoded.
  if (ref.ID > 0) return "/lists/" + std::to_string(ref.ID);
  return "/lists/" + core::PercentEncode(ref.User) + "/" + core::PercentEncode(ref.Slug);
}

std::string MDBList::URL(const MDBListInfo& info) {
  // Without both names there is no page link; an empty URL keeps the list's stored one.
  if (info.UserName.empty() || info.Slug.empty()) return "";
  return std::string(kMDBListSite) + "/lists/" + core::PercentEncode(info.UserName) + "/" +
         core::PercentEncode(info.Slug);
}

core::Result<MDBListInfo> MDBList::Info(const core::Context& ctx, const MDBListRef& ref) const {
  std::string p = path(ref);
  auto j = TRY(get(ctx, Key(), p, {}));
  auto undecodable = [&] {
    return std::unexpected(core::Error::Wrap("mdblist: decode " + p, core::Error("not a list's description")));
  };
  // The description comes as an array; an empty one means no such list, and only its first element
  // is read.
  if (!j.is_array()) return undecodable();
  if (j.empty()) return core::Fail(ErrMDBListNoSuchList());
  const Json& first = j.front();
  if (!first.is_object()) return undecodable();
  MDBListInfo info;
  {
    // Only integer JSON values are taken here, unlike items, which go through flexInt.
    if (auto it = first.find("id"); it != first.end() && it->is_number_integer()) info.ID = it->get<int64_t>();
    info.Name = text(first, "name");
    info.UserName = text(first, "user_name");
    info.Slug = text(first, "slug");
    info.MediaType = text(first, "mediatype");
    if (auto it = first.find("items"); it != first.end() && it->is_number_integer()) info.Items = it->get<int64_t>();
  }
  return info;
}

core::Result<std::vector<MDBListItem>> MDBList::Items(const core::Context& ctx, const MDBListRef& ref,
                                                      int64_t count) const {
  std::string p = path(ref) + "/items";
  // At least one item is asked for, with posters appended.
  auto j = TRY(get(ctx, Key(), p, {{"append_to_response", "poster"}, {"limit", std::to_string(std::max<int64_t>(count, 1))}}));
  core::Result<std::vector<MDBListItem>> items;
  // Two reply shapes: a plain array, or an object with movies and shows arrays; the first of these
  // that fails to read gives the error.
  if (j.is_array()) {
    items = readItems(j, "the items");
  } else if (j.is_object()) {
    auto movies = readItems(j.value("movies", Json()), "movies", "movie");
    auto shows = readItems(j.value("shows", Json()), "shows", "show");
    if (!movies) {
      items = std::unexpected(movies.error());
    } else if (!shows) {
      items = std::unexpected(shows.error());
    } else {
      items = std::move(*movies);
      items->insert(items->end(), shows->begin(), shows->end());
    }
  } else {
    items = core::Fail("neither an array nor an object");
  }
  if (!items) return std::unexpected(core::Error::Wrap("mdblist: decode items", items.error()));
  // A stable sort by rank merges movies and shows; equal ranks keep reply order (movies before
  // shows), and unranked items (0) come first.
  std::stable_sort(items->begin(), items->end(), [](const auto& a, const auto& b) { return a.Rank < b.Rank; });
  return items;
}

// ---------------------------------------------------------------- references

core::Result<MDBListRef> ParseMDBListRef(std::string_view input) {
  std::string_view t = core::TrimSpace(input);
  // Accepted in this order: a positive whole-number id, a link, or "user/slug".
  if (t.empty()) return std::unexpected(invalid("Enter the MDBList list's ID, user/name, or its link"));
  if (auto n = wholeNumber(t); n && *n > 0) return MDBListRef{.ID = *n};
  std::string rest(t);
  // Any input naming the domain must parse as a link on exactly that host with a path under
  // "lists/".
  if (t.find(kMDBListDomain) != std::string_view::npos) {
    auto link = readLink(t);
    if (!link || link->host != kMDBListDomain) {
      return std::unexpected(invalid("That isn't a link to a list on {}", kMDBListDomain));
    }
    std::string_view path = trimSlashes(link->path);
    if (!path.starts_with("lists/")) return std::unexpected(invalid("That link isn't to an MDBList list"));
    rest = path.substr(std::string_view("lists/").size());
  }
  std::string_view parts = trimSlashes(rest);
  size_t slash = parts.find('/');
  // Only the first slash splits; a third segment fails since the slug pattern has no slash, e.g.
  // "ann/top/extra" is refused.
  if (slash != std::string_view::npos) {
    std::string_view user = parts.substr(0, slash), slug = parts.substr(slash + 1);
    if (RE2::FullMatch(user, namePattern()) && RE2::FullMatch(slug, namePattern())) {
      return MDBListRef{.User = std::string(user), .Slug = std::string(slug)};
    }
  }
  return std::unexpected(invalid("That isn't an MDBList list's ID, user/name, or link"));
}

std::string tmdbPoster(std::string_view poster) {
  std::string file;
  // Posters hosted anywhere else give an empty path, which a TMDB lookup may fill later.
  if (RE2::FullMatch(poster, posterPattern(), &file)) return file;
  return "";
}

// ---------------------------------------------------------------- source

core::Status MDBListSource::Validate(const Request& req) {
  TRY(ParseMDBListRef(req.Params.Ref));
  return {};
}

core::Result<std::optional<tmdb::ListItem>> MDBListSource::resolve(const core::Context& ctx,
                                                                   const std::string& media_type,
                                                                   const MDBListItem& item) const {
  // Without a finder, unfound items keep id 0.
  if (!find) return std::nullopt;
  // IMDb comes first; a lookup error returns at once, but a miss falls through to the TVDB id.
  std::string imdb = firstOf({item.IDs.IMDb, item.IMDbID});
  if (!imdb.empty()) {
    auto found = TRY(find->find(ctx, "imdb_id", imdb, media_type));
    if (found) return found;
  }
  int64_t tvdb = item.IDs.TVDB != 0 ? item.IDs.TVDB : item.TVDBID;
  if (tvdb > 0) return find->find(ctx, "tvdb_id", std::to_string(tvdb), media_type);
  return std::nullopt;
}

core::Result<lists::Result> MDBListSource::Fetch(const core::Context& ctx, const Request& req) {
  auto ref = TRY(ParseMDBListRef(req.Params.Ref));
  // The reference is checked before the key, so a bad reference is reported as the person's
  // mistake even with no key set.
  if (!Configured(Client.get())) return core::Fail(ErrMDBListNoKey());
  const int limit = std::clamp(req.Limit, 1, 250);

  std::string url;
  // A numeric-id reference costs one Info request to learn the user and slug for the link; a
  // user/slug reference builds it directly.
  if (ref.ID > 0) {
    url = MDBList::URL(TRY(Client->Info(ctx, ref)));
  } else {
    url = MDBList::URL(MDBListInfo{.UserName = ref.User, .Slug = ref.Slug});
  }
  // A list of one media type may hold the other too: ask for twice as many.
  int64_t count = req.MediaType == "all" ? limit : std::min<int64_t>(2 * int64_t{limit}, 1000);
  // E.g. a movie list with limit 100 asks for 200 items and one with 250 asks for 500; an "all"
  // list asks for exactly its limit.
  auto items = TRY(Client->Items(ctx, ref, count));

  const auto kept = mediaTypes(req.MediaType);
  std::vector<Entry> entries;
  for (const auto& item : items) {
    // Stops at limit entries; finish may still drop repeats, so the result can be shorter.
    if (static_cast<int>(entries.size()) >= limit) break;
    // Any type but "show" or "tv", empty included, is read as a movie.
    std::string type = item.MediaType == "show" || item.MediaType == "tv" ? "tv" : "movie";
    if (!kept.keeps(type)) continue;
    Entry e{.MediaType = type,
            .TMDBID = item.IDs.TMDB != 0 ? item.IDs.TMDB : item.TMDBID,
            .IMDbID = firstOf({item.IDs.IMDb, item.IMDbID}),
            .Title = item.Title,
            .Year = item.ReleaseYear,
            .PosterPath = tmdbPoster(item.Poster)};
    // A failed lookup ends the fetch only when the context is done; otherwise the entry is kept
    // with id 0.
    if (e.TMDBID == 0) {
      auto found = resolve(ctx, type, item);
      if (!found) {
        if (ctx.Done()) return std::unexpected(found.error());
      } else if (*found) {
        e.TMDBID = (*found)->ID;
        // The media type found at TMDB replaces the list's own.
        e.MediaType = (*found)->MediaType;
        if (e.PosterPath.empty()) e.PosterPath = (*found)->PosterPath;
      }
    }
    entries.push_back(std::move(e));
  }
  // finish drops repeats and unkept types and numbers the ranks; the link may be empty.
  return lists::Result{.Entries = finish(std::move(entries), req.MediaType, limit), .URL = url, .Format = ""};
}

}  // namespace pellucine::lists
