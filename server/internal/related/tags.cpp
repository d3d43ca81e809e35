/*
 * Turns a TMDB movie or show into (kind, value, rank) tags and stores them for a catalogue title.
 * MovieTags and ShowTags concatenate the per-source builders in a fixed order. StoreMovie and
 * StoreShow first stamp the title's related-check time. When that stamp touched a row, they delete
 * the title's old tags and insert the new list through Replace.
 */
#include "related/tags.h"

#include <optional>

#include "core/text.h"
#include "db/stored_time.h"

namespace pellucine::related {

namespace {

// Every tag gets rank 0. With positive_only, ids of 0 or below are skipped; keywords pass false,
// so any keyword id is kept.
void AppendIDs(std::vector<Tag>& out, std::string_view kind, const std::vector<tmdb::IDName>& items,
               bool positive_only) {
  for (const auto& it : items) {
    if (positive_only && it.ID <= 0) continue;
    out.push_back({std::string(kind), std::to_string(it.ID), 0});
  }
}

// Moves the elements of a temporary tag list onto the end of out, keeping their order.
template <class V>
void Append(std::vector<Tag>& out, V&& more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Deletes the old tags and inserts the new ones in order; the first error wins.
template <class Delete, class Insert>
core::Status Replace(const std::vector<Tag>* tags, Delete del, Insert insert) {
  // The delete runs even with no tags, so a title that TMDB no longer knows ends up with none.
  if (auto st = del(); !st) return st;
  if (!tags) return {};
  for (const auto& t : *tags) {
    if (auto st = insert(t); !st) return st;
  }
  return {};
}

}  // namespace

std::vector<Tag> recTags(const tmdb::Recommendations& recs) {
  std::vector<Tag> out;
  // The rank is out.size() before the push, so ranks run 0, 1, 2 over the ids kept; ids 5, 0, 9 in
  // the test give 5→0 and 9→1.
  for (int64_t id : recs.IDs()) out.push_back({"rec", std::to_string(id), static_cast<int64_t>(out.size())});
  return out;
}

std::vector<Tag> castTags(const std::vector<tmdb::CastMember>& cast) {
  std::vector<Tag> out;
  // The limit counts cast entries, not tags, so an entry skipped for its id still uses a slot; the
  // rank is the billing index i, leaving a gap (0, 1, 3…9).
  for (size_t i = 0; i < cast.size() && i < kCastTags; ++i) {
    if (cast[i].ID <= 0) continue;
    out.push_back({"person", std::to_string(cast[i].ID), static_cast<int64_t>(i)});
  }
  return out;
}

std::vector<Tag> genreTags(const std::vector<tmdb::Genre>& genres) {
  std::vector<Tag> out;
  for (const auto& g : genres) {
    if (!g.Name.empty()) out.push_back({"genre", g.Name, 0});
  }
  return out;
}

std::vector<Tag> languageTags(std::string_view language) {
  std::string lang = core::AsciiLower(core::TrimSpace(language));
  if (lang.empty() || lang == "xx") return {};
  return {{"language", std::move(lang), 0}};
}

std::vector<Tag> MovieTags(const tmdb::Movie& movie) {
  std::vector<Tag> out = recTags(movie.Recommendations);
  AppendIDs(out, "keyword", movie.Keywords.Keywords, false);
  Append(out, genreTags(movie.Genres));
  Append(out, castTags(movie.Credits.Cast));
  for (const auto& c : movie.Credits.Crew) {
    // Directors are matched on the exact job text, all with rank 0; a repeated director is not
    // merged here.
    if (c.Job == "Director" && c.ID > 0) out.push_back({"director", std::to_string(c.ID), 0});
  }
  Append(out, languageTags(movie.OriginalLanguage));
  return out;
}

std::vector<Tag> ShowTags(const tmdb::TVShow& show) {
  std::vector<Tag> out = recTags(show.Recommendations);
  AppendIDs(out, "keyword", show.Keywords.Results, false);
  Append(out, genreTags(show.Genres));
  Append(out, castTags(show.Credits.Cast));
  // Creators, unlike keywords, must have a positive id.
  AppendIDs(out, "creator", show.CreatedBy, true);
  Append(out, languageTags(show.OriginalLanguage));
  return out;
}

core::Status StoreMovie(const core::Context& ctx, Queries q, int64_t movie_id, const tmdb::Movie* movie,
                        core::TimePoint now) {
  std::optional<int64_t> collection_id;
  std::optional<std::string> collection_name;
  // A missing collection or one with id 0 or below stores nullopt in both columns, clearing any
  // earlier collection.
  if (movie && movie->Collection && movie->Collection->ID > 0) {
    collection_id = movie->Collection->ID;
    collection_name = movie->Collection->Name;
  }
  auto changed = TRY(q.SetMovieRelated(ctx, collection_id, collection_name, db::FormatTime(now), movie_id));
  // Zero changed rows means no such title; tags are left alone and the call still succeeds.
  if (changed == 0) return {};
  std::vector<Tag> tags;
  if (movie) tags = MovieTags(*movie);
  return Replace(
      movie ? &tags : nullptr, [&] { return q.DeleteMovieTags(ctx, movie_id); },
      [&](const Tag& t) { return q.InsertMovieTag(ctx, movie_id, t.Kind, t.Value, t.Rank); });
}

core::Status StoreShow(const core::Context& ctx, Queries q, int64_t show_id, const tmdb::TVShow* show,
                       core::TimePoint now) {
  auto changed = TRY(q.SetShowRelatedChecked(ctx, db::FormatTime(now), show_id));
  // Same rule as for movies: a title that is gone changes nothing and is no error.
  if (changed == 0) return {};
  std::vector<Tag> tags;
  if (show) tags = ShowTags(*show);
  return Replace(
      show ? &tags : nullptr, [&] { return q.DeleteShowTags(ctx, show_id); },
      [&](const Tag& t) { return q.InsertShowTag(ctx, show_id, t.Kind, t.Value, t.Rank); });
}

}  // namespace pellucine::related
