#include "api/collections.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "db/errors.h"

namespace pellucine::api {

void Describe(Record<MovieCollection>& r) {
  r.Name("MovieCollection");
  r.Field("id", &MovieCollection::id, {.doc = "TMDB collection ID"});
  r.Field("name", &MovieCollection::name);
  r.Field("part", &MovieCollection::part,
          {.doc = "The movie's place among the collection's films by release, from 1", .omit_empty = true});
  r.Field("total", &MovieCollection::total,
          {.doc = "The films TMDB lists in the collection; absent until it is fetched", .omit_empty = true});
  r.Field("have", &MovieCollection::have, {.doc = "The collection's films in this library with a present file"});
}

std::vector<tmdb::CollectionPart> collectionParts(std::string_view parts) {
  std::vector<tmdb::CollectionPart> out;
  try {
    auto j = nlohmann::json::parse(parts);
    if (!j.is_array()) return {};
    for (const auto& e : j) {
      if (!e.is_object()) return {};
      out.push_back(e.get<tmdb::CollectionPart>());
    }
  } catch (const std::exception&) {
    return {};
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.ReleaseDate.empty() || b.ReleaseDate.empty()) return !a.ReleaseDate.empty() && b.ReleaseDate.empty();
    return a.ReleaseDate < b.ReleaseDate;
  });
  return out;
}

namespace {

// The server's open film requests by TMDB id: an approved one makes the film
// "downloading", any other "requested" unless it already has a state.
std::map<int64_t, std::string> openRequestStates(const core::Context& ctx, const RequestStateSources& src,
                                                 bool& movies_requestable) {
  std::map<int64_t, std::string> states;
  if (!src.Service || !src.User || src.Service->SeerrConfigured()) return states;
  movies_requestable = src.Service->Requests().Movies;
  auto open = src.Service->ListOpenRequests(ctx);
  if (!open) {
    src.Log.Warn("could not read open requests for a collection", {{"err", open.error()}});
    return states;
  }
  for (const auto& req : *open) {
    if (req.MediaType != "movie") continue;
    if (req.Status == "approved") states[req.TmdbID] = "downloading";
    else states.try_emplace(req.TmdbID, "requested");
  }
  return states;
}

}  // namespace

std::vector<Requestable> collectionRequestStates(const core::Context& ctx, const RequestStateSources& src,
                                                 std::vector<Requestable> entries) {
  bool movies_requestable = false;
  auto states = openRequestStates(ctx, src, movies_requestable);
  for (auto& e : entries) {
    e.state = "requestable";
    libraryState(ctx, e, src.Queries);
    if (e.state != "requestable" || !movies_requestable) continue;
    if (auto it = states.find(e.tmdbId); it != states.end()) e.state = it->second;
  }
  return entries;
}

core::Result<std::optional<MovieCollection>> movieCollection(
    const core::Context& ctx, db::Domains<db::RelatedQueries, db::MediaListQueries> q, const db::Movie& movie) {
  if (!movie.CollectionID) return std::nullopt;
  MovieCollection c{.id = *movie.CollectionID,
                    .name = std::string(core::TrimSpace(movie.CollectionName.value_or("")))};
  auto ids = TRY(q.ListLibraryCollectionMovieIDs(ctx, movie.CollectionID, movie.LibraryID));
  if (!ids.empty()) c.have = static_cast<int64_t>(TRY(q.ListMovieCardsByIDs(ctx, ids)).size());
  auto fetched = q.GetTMDBCollection(ctx, c.id);
  if (!fetched) {
    if (fetched.error().Is(db::kErrNoRows)) return c;
    return core::Fail(fetched.error());
  }
  if (!fetched->Name.empty()) c.name = fetched->Name;
  auto parts = collectionParts(fetched->Parts);
  c.total = static_cast<int64_t>(parts.size());
  auto it = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.ID == movie.TmdbID; });
  if (it != parts.end()) c.part = it - parts.begin() + 1;
  return c;
}

}  // namespace pellucine::api
