// Trending titles, the named charts, discover queries, public lists,
// collections, genre lists and single-title summaries, flattened into items.
#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "tmdb/client.h"
#include "tmdb/decode.h"

namespace pellucine::tmdb {

using Json = nlohmann::json;
using decode::Fields;

namespace {

// One entry of a list reply.
struct listResult {
  // Zero when "id" is missing, not a number or a non-whole float; items() drops every entry whose
  // id is below 1.
  int64_t ID = 0;
  // Only some replies (trending "all", public lists) name a type per entry; when this is empty,
  // items() falls back to the caller's default type.
  std::string MediaType;
  std::string Title;
  // Shows carry their title here and their date in FirstAirDate; movies use Title and ReleaseDate,
  // and items() picks the pair by type.
  std::string Name;
  std::string ReleaseDate;
  std::string FirstAirDate;
  std::string PosterPath;
  double Popularity = 0;
};

// Reached by argument-dependent lookup from decode::Decode, which is how Fields::Get can read a
// vector of these entries.
void from_json(const Json& j, listResult& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("media_type", v.MediaType);
  f.Get("title", v.Title);
  f.Get("name", v.Name);
  f.Get("release_date", v.ReleaseDate);
  f.Get("first_air_date", v.FirstAirDate);
  f.Get("poster_path", v.PosterPath);
  f.Get("popularity", v.Popularity);
}

// One page of a list reply; public lists carry their entries under "items".
struct pageReply {
  int64_t Page = 0;
  int64_t TotalPages = 0;
  std::optional<std::vector<listResult>> Results;  // absent when the reply has no "results" list
  std::vector<listResult> Items;
};

// Results is set only when "results" is an array, even an empty one; if the key is missing or
// holds another type, Results stays absent and page() falls back to Items.
pageReply ReadPage(const Json& j) {
  pageReply r;
  Fields f(j);
  f.Get("page", r.Page);
  f.Get("total_pages", r.TotalPages);
  f.Get("items", r.Items);
  // Looking at the raw JSON tells a present but empty array apart from a missing key, which
  // Fields::Get alone would read the same way.
  if (j.is_object()) {
    if (auto it = j.find("results"); it != j.end() && it->is_array()) {
      // emplace() runs before the read, so an empty array still leaves Results present and lets it
      // win over "items".
      f.Get("results", r.Results.emplace());
    }
  }
  return r;
}

// The charts each media type has.
const std::map<std::string, std::set<std::string>>& ChartTable() {
  // Built once, on the first call; Chart() looks up with at(), so every media type that CheckType
  // lets through needs a row here.
  static const std::map<std::string, std::set<std::string>> table{
      {"movie", {"popular", "top_rated", "now_playing", "upcoming"}},
      {"tv", {"popular", "top_rated", "on_the_air", "airing_today"}},
  };
  return table;
}

// The comparison is case-sensitive, so "Movie" fails; all_too is set only by Trending, which lets
// "all" through.
core::Status CheckType(const std::string& media_type, bool all_too = false) {
  if (media_type == "movie" || media_type == "tv" || (all_too && media_type == "all")) return {};
  return core::Fail("tmdb: unknown media type " + core::Quote(media_type));
}

// The entries as items in reply order: an entry's own media type, else the
// default; entries of any other type and entries without an id are dropped.
std::vector<ListItem> items(const std::vector<listResult>& entries, const std::string& default_type) {
  std::vector<ListItem> out;
  for (const auto& e : entries) {
    // An entry's own type beats the default, so a trending "all" page can mix movies and shows.
    std::string type = e.MediaType.empty() ? default_type : e.MediaType;
    // A missing id reads as 0, so this drops entries without an id as well as zero and negative
    // ones.
    if (e.ID < 1) continue;
    ListItem it{.MediaType = type, .ID = e.ID, .PosterPath = e.PosterPath, .Popularity = e.Popularity};
    if (type == "tv") {
      it.Title = e.Name;
      it.Date = e.FirstAirDate;
    } else if (type == "movie") {
      it.Title = e.Title;
      it.Date = e.ReleaseDate;
    } else {
      // Any other type is dropped, such as "person", or the "all" and "" defaults when an entry
      // names no type of its own.
      continue;
    }
    out.push_back(std::move(it));
  }
  return out;
}

}  // namespace

// The reported page is the larger of the reply's page and the one asked for, floored at 1. For
// example, reply 1 and asked 3 gives 3, reply 0 and asked 0 gives 1, and reply 5 and asked 2 gives
// 5.
core::Result<ListPage> Client::page(const core::Context& ctx, const std::string& path, Values query,
                                    const std::string& default_type, int64_t page) const {
  // Page 1 and below send no page parameter, so TMDB serves its first page.
  if (page > 1) query["page"] = std::to_string(page);
  auto j = TRY(get(ctx, path, std::move(query)));
  pageReply reply = ReadPage(j);
  ListPage out;
  // A present "results" wins even when it is empty; "items" is read only when there is no
  // "results" array.
  out.Items = items(reply.Results ? *reply.Results : reply.Items, default_type);
  out.Page = std::max(reply.Page, page);
  if (out.Page <= 0) out.Page = 1;
  // Copied as is, so it is 0 when the reply has no usable "total_pages".
  out.TotalPages = reply.TotalPages;
  return out;
}

core::Result<ListPage> Client::Trending(const core::Context& ctx, const std::string& media_type,
                                        const std::string& window, int64_t page) const {
  TRY(CheckType(media_type, true));
  if (window != "day" && window != "week") return core::Fail("tmdb: unknown trending window " + core::Quote(window));
  // With "all" as the default, only entries that name their own type survive items().
  return this->page(ctx, "/trending/" + media_type + "/" + window, {}, media_type, page);
}

core::Result<ListPage> Client::Chart(const core::Context& ctx, const std::string& media_type, const std::string& chart,
                                     int64_t page) const {
  TRY(CheckType(media_type));
  // at() finds the row because CheckType has already limited media_type to "movie" or "tv".
  if (!ChartTable().at(media_type).contains(chart)) {
    return core::Fail("tmdb: unknown " + media_type + " chart " + core::Quote(chart));
  }
  return this->page(ctx, "/" + media_type + "/" + chart, {}, media_type, page);
}

core::Result<ListPage> Client::Discover(const core::Context& ctx, const std::string& media_type, const Values& query,
                                        int64_t page) const {
  TRY(CheckType(media_type));
  // The caller's map is copied, so it stays unchanged; include_adult overwrites any value the
  // caller set.
  Values q = query;
  q["include_adult"] = "false";
  return this->page(ctx, "/discover/" + media_type, std::move(q), media_type, page);
}

core::Result<ListPage> Client::List(const core::Context& ctx, int64_t number, int64_t page) const {
  // An empty default means list entries without their own media type are dropped.
  return this->page(ctx, "/list/" + std::to_string(number), {}, "", page);
}

core::Result<std::vector<ListItem>> Client::Collection(const core::Context& ctx, int64_t id) const {
  auto j = TRY(get(ctx, "/collection/" + std::to_string(id), {}));
  std::vector<listResult> parts;
  Fields(j).Get("parts", parts);
  // Every part is forced to "movie", so items() keeps it and reads Title and ReleaseDate.
  for (auto& p : parts) p.MediaType = "movie";
  return items(parts, "movie");
}

core::Result<std::vector<Genre>> Client::Genres(const core::Context& ctx, const std::string& media_type) const {
  TRY(CheckType(media_type));
  auto j = TRY(get(ctx, "/genre/" + media_type + "/list", {}));
  std::vector<Genre> out;
  Fields(j).Get("genres", out);
  return out;
}

core::Result<ListItem> Client::Summary(const core::Context& ctx, const std::string& media_type, int64_t id) const {
  TRY(CheckType(media_type));
  auto j = TRY(get(ctx, "/" + media_type + "/" + std::to_string(id), {}));
  listResult entry;
  // The whole reply is one title; a show supplies its title under "name", which items() picks for
  // "tv".
  from_json(j, entry);
  auto found = items({entry}, media_type);
  // items() returns nothing when the reply's id is below 1, so a reply without an id reads as not
  // found.
  if (found.empty()) return core::Fail(kErrTMDBNotFound);
  return found.front();
}

core::Result<CollectionDetails> Client::GetCollection(const core::Context& ctx, int64_t id) const {
  // Uses the same endpoint as Collection but keeps the full details instead of flattening them
  // into items; each call makes its own request.
  auto j = TRY(get(ctx, "/collection/" + std::to_string(id), {}));
  CollectionDetails out;
  from_json(j, out);
  return out;
}

}  // namespace pellucine::tmdb
