// What makes two titles alike, stored per title as tags: TMDB's
// recommendations, keywords, genres, top-billed cast, directors or creators,
// and the original language.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "db/domain.h"
#include "db/queries_related.h"
#include "tmdb/records.h"

namespace pellucine::related {

using Queries = db::Domains<db::RelatedQueries>;

struct Tag {
  std::string Kind;
  std::string Value;
  int64_t Rank = 0;
  bool operator==(const Tag&) const = default;
};

// The key by which tags are compared between titles.
struct TagKey {
  std::string Kind;
  std::string Value;
  auto operator<=>(const TagKey&) const = default;
};

// The cast entries that become "person" tags.
inline constexpr size_t kCastTags = 10;

// "rec": the recommended ids above 0, ranked by their place among those.
std::vector<Tag> recTags(const tmdb::Recommendations& recs);
// "person": the first 10 cast entries with an id above 0, ranked by billing.
std::vector<Tag> castTags(const std::vector<tmdb::CastMember>& cast);
// "genre": every genre whose name is not empty.
std::vector<Tag> genreTags(const std::vector<tmdb::Genre>& genres);
// "language": trimmed and lower case; none for an empty language or "xx".
std::vector<Tag> languageTags(std::string_view language);

// A title's tags: recommendations, keywords, genres, cast, directors (movie)
// or creators (show), language. Duplicates may occur; storing keeps the first.
std::vector<Tag> MovieTags(const tmdb::Movie& movie);
std::vector<Tag> ShowTags(const tmdb::TVShow& show);

// Replace a title's tags on q (the caller owns the transaction). With no TMDB
// title (TMDB no longer knows it) the title keeps no tags but counts as
// checked. A title that is gone changes nothing and is no error.
core::Status StoreMovie(const core::Context& ctx, Queries q, int64_t movie_id, const tmdb::Movie* movie,
                        core::TimePoint now);
core::Status StoreShow(const core::Context& ctx, Queries q, int64_t show_id, const tmdb::TVShow* show,
                       core::TimePoint now);

}  // namespace pellucine::related
