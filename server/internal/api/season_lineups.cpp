// Season line-ups: finding the seasons of a group of TV files that TMDB
// numbers differently, previewing where a rule puts each file, matching files
// by chosen rules (remembered per folder on request), and listing or
// forgetting the remembered rules. The matcher does the work; these check the
// request, load the files and answer.
#include <nlohmann/json.hpp>

#include "api/access.h"
#include "api/api.h"
#include "api/libraries.h"
#include "api/problem.h"
#include "api/rematch.h"
#include "api/unmatched.h"
#include "db/errors.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<metadata::SeasonRule>& r) {
  using R = metadata::SeasonRule;
  // The encoder hands output to metadata::to_json, so these fields give the schema and input
  // bounds, with each of the five declaring a minimum of 1. For example, fromSeason 2, fromEpisode
  // 1, tmdbId of the show, toSeason 1 and toEpisode 14 say the files' S02E01 is TMDB's S01E14.
  r.Name("SeasonRule");
  r.Encoder([](OJson& out, const R& v) { metadata::to_json(out, v); });
  r.Field("fromSeason", &R::FromSeason, {.doc = "The season as the files number it.", .minimum = 1});
  r.Field("fromEpisode", &R::FromEpisode,
          {.doc = "The first episode number, as the files number it, that this covers.", .minimum = 1});
  r.Field("tmdbId", &R::TMDBID,
          {.doc = "The TMDB show the files belong to: the folder's show or another.", .minimum = 1});
  r.Field("toSeason", &R::ToSeason, {.doc = "The TMDB season the first file is in.", .minimum = 1});
  r.Field("toEpisode", &R::ToEpisode, {.doc = "The TMDB episode the first file is.", .minimum = 1});
}

// The show a suggestion points at. Year and poster are dropped when empty; seasons counts TMDB
// seasons without the specials.
void Describe(Record<metadata::ShowRef>& r) {
  using S = metadata::ShowRef;
  r.Name("ShowRef");
  r.Encoder([](OJson& out, const S& v) { metadata::to_json(out, v); });
  r.Field("tmdbId", &S::TMDBID);
  r.Field("title", &S::Title);
  r.Field("year", &S::Year, {.omit_empty = true});
  r.Field("posterPath", &S::PosterPath, {.omit_empty = true});
  r.Field("seasons", &S::Seasons, {.doc = "How many seasons the show has on TMDB, without the specials."});
}

// The source enum lists five origins, matching the five kinds of suggestion the suggest route
// describes: another episode order, numbers running on, episode names, a later show, and a
// lined-up neighbour.
void Describe(Record<metadata::SeasonSuggestion>& r) {
  using S = metadata::SeasonSuggestion;
  r.Name("SeasonSuggestion");
  r.Encoder([](OJson& out, const S& v) { metadata::to_json(out, v); });
  r.Field("rule", &S::Rule);
  r.Field("show", &S::Show);
  r.Field("lastSeason", &S::LastSeason, {.doc = "The TMDB season the last file lands in."});
  r.Field("lastEpisode", &S::LastEpisode, {.doc = "The TMDB episode the last file lands on."});
  r.Field("found", &S::Found, {.doc = "Files that land on an episode."});
  r.Field("source", &S::Source, {.enum_values = {"order", "runOn", "names", "ownShow", "neighbour"}});
  r.Field("detail", &S::Detail, {.doc = "Why, in plain words."});
}

// One season, as the files number it, that does not match TMDB. It runs from fromEpisode to
// lastEpisode over fileIds. The suggestion is left out when there is none.
void Describe(Record<metadata::SeasonLineUp>& r) {
  using L = metadata::SeasonLineUp;
  r.Name("SeasonLineUp");
  r.Encoder([](OJson& out, const L& v) { metadata::to_json(out, v); });
  r.Field("season", &L::Season);
  r.Field("fromEpisode", &L::FromEpisode,
          {.doc = "The first episode number, as the files number it, that does not line up."});
  r.Field("lastEpisode", &L::LastEpisode);
  r.Field("fileIds", &L::FileIDs, {.doc = "The files a line-up for this season would cover."});
  r.Field("onTmdb", &L::OnTMDB,
          {.doc = "Episodes the folder's show has for this season on TMDB; 0 when it has no such season."});
  r.Field("suggestion", &L::Suggestion, {.omit_empty = true});
}

// A TMDB season offered in the preview so the user can pick the rule's target season.
void Describe(Record<metadata::SeasonChoice>& r) {
  using C = metadata::SeasonChoice;
  r.Name("SeasonChoice");
  r.Encoder([](OJson& out, const C& v) { metadata::to_json(out, v); });
  r.Field("number", &C::Number);
  r.Field("name", &C::Name);
  r.Field("episodeCount", &C::EpisodeCount);
  r.Field("airDate", &C::AirDate, {.omit_empty = true});
}

// A TMDB episode of the rule's season, offered so the user can pick where the first file lands.
void Describe(Record<metadata::EpisodeChoice>& r) {
  using E = metadata::EpisodeChoice;
  r.Name("EpisodeChoice");
  r.Encoder([](OJson& out, const E& v) { metadata::to_json(out, v); });
  r.Field("season", &E::Season);
  r.Field("number", &E::Number);
  r.Field("title", &E::Title);
  r.Field("airDate", &E::AirDate, {.omit_empty = true});
}

// Where one file would go. When "to" is empty the file has no place, and "reason" says why.
void Describe(Record<metadata::PreviewFile>& r) {
  using F = metadata::PreviewFile;
  r.Name("PreviewFile");
  r.Encoder([](OJson& out, const F& v) { metadata::to_json(out, v); });
  r.Field("fileId", &F::FileID);
  r.Field("season", &F::Season, {.omit_empty = true});
  r.Field("episodes", &F::Episodes, {.omit_empty = true});
  r.Field("to", &F::To, {.doc = "The TMDB episodes the file would be linked to; empty when it has no place."});
  r.Field("reason", &F::Reason, {.doc = "Why the file has no place.", .omit_empty = true});
}

// The whole preview answer: the target show, its seasons and the chosen season's episodes as pick
// lists, then each file's placement and how many of the files land.
void Describe(Record<metadata::SeasonPreview>& r) {
  using P = metadata::SeasonPreview;
  r.Name("SeasonPreview");
  r.Encoder([](OJson& out, const P& v) { metadata::to_json(out, v); });
  r.Field("show", &P::Show);
  r.Field("seasons", &P::Seasons, {.doc = "The show's seasons on TMDB, without the specials."});
  r.Field("episodes", &P::Episodes, {.doc = "The episodes of the rule's season, to choose the first from."});
  r.Field("files", &P::Files);
  r.Field("found", &P::Found, {.doc = "Files that land on an episode."});
}

// ---------------------------------------------------------------- operations

namespace {

// Wraps the matcher's vector so the response body is an object with a "seasons" key, not a bare
// array.
struct SeasonLineUpList {
  std::vector<metadata::SeasonLineUp> seasons{};
};
void Describe(Record<SeasonLineUpList>& r) {
  r.Name("SeasonLineUpList");
  r.Field("seasons", &SeasonLineUpList::seasons,
          {.doc = "The seasons, as the files number them, that do not line up with the show on TMDB."});
}

// One remembered rule for a folder. showId and showTitle stay unset or empty when the show look-up
// fails, and omit_empty then drops them from the answer.
struct RememberedSeasonLineUp {
  std::string folder;
  metadata::SeasonRule rule;
  std::optional<int64_t> showId;
  std::string showTitle;
};
void Describe(Record<RememberedSeasonLineUp>& r) {
  r.Name("RememberedSeasonLineUp");
  r.Field("folder", &RememberedSeasonLineUp::folder);
  r.Field("rule", &RememberedSeasonLineUp::rule);
  r.Field("showId", &RememberedSeasonLineUp::showId, {.omit_empty = true});
  r.Field("showTitle", &RememberedSeasonLineUp::showTitle, {.omit_empty = true});
}

struct RememberedSeasonLineUpList {
  std::vector<RememberedSeasonLineUp> items{};
};
void Describe(Record<RememberedSeasonLineUpList>& r) {
  r.Name("RememberedSeasonLineUpList");
  r.Field("items", &RememberedSeasonLineUpList::items);
}

// The suggest request: between 1 and 5000 file IDs, plus the TMDB show their folder is matched to.
struct SuggestBody {
  std::vector<int64_t> fileIds;
  int64_t tmdbId = 0;
};
void Describe(Record<SuggestBody>& r) {
  r.Name("SuggestSeasonLineUpsBody");
  r.Field("fileIds", &SuggestBody::fileIds, {.min_length = 1, .max_length = 5000});
  r.Field("tmdbId", &SuggestBody::tmdbId, {.doc = "The TMDB show the files' folder is matched to.", .minimum = 1});
}

// The library ID comes from the path and the rest from the JSON body.
struct SuggestInput {
  int64_t id = 0;
  SuggestBody body;
};
void Describe(Record<SuggestInput>& r) {
  r.Path("id", &SuggestInput::id, {.doc = "Library ID."});
  r.Body(&SuggestInput::body);
}

// One chosen rule with the files it applies to. The preview uses it alone, and match-seasons takes
// up to 100 of them.
struct SeasonLineUpBody {
  std::vector<int64_t> fileIds;
  metadata::SeasonRule rule;
};
void Describe(Record<SeasonLineUpBody>& r) {
  r.Name("SeasonLineUpBody");
  r.Field("fileIds", &SeasonLineUpBody::fileIds, {.min_length = 1, .max_length = 5000});
  r.Field("rule", &SeasonLineUpBody::rule);
}

struct PreviewInput {
  int64_t id = 0;
  SeasonLineUpBody body;
};
void Describe(Record<PreviewInput>& r) {
  r.Path("id", &PreviewInput::id, {.doc = "Library ID."});
  r.Body(&PreviewInput::body);
}

// Up to 100 line-ups in one request. Each carries its own 1 to 5000 files.
struct MatchSeasonsBody {
  std::vector<SeasonLineUpBody> lineUps;
  bool remember = false;
};
void Describe(Record<MatchSeasonsBody>& r) {
  r.Name("MatchSeasonsBody");
  r.Field("lineUps", &MatchSeasonsBody::lineUps, {.min_length = 1, .max_length = 100});
  r.Field("remember", &MatchSeasonsBody::remember,
          {.doc = "Use each line-up for new files of its season in the files' shared folder.", .omit_empty = true});
}

struct MatchSeasonsInput {
  int64_t id = 0;
  MatchSeasonsBody body;
};
void Describe(Record<MatchSeasonsInput>& r) {
  r.Path("id", &MatchSeasonsInput::id, {.doc = "Library ID."});
  r.Body(&MatchSeasonsInput::body);
}

struct LineUpsInput {
  int64_t id = 0;
};
void Describe(Record<LineUpsInput>& r) { r.Path("id", &LineUpsInput::id, {.doc = "Library ID."}); }

// The folder, fromSeason and fromEpisode together pick the one remembered rule to delete. All
// three are required query parameters.
struct ForgetInput {
  int64_t id = 0;
  std::string folder;
  int64_t fromSeason = 0;
  int64_t fromEpisode = 0;
};
void Describe(Record<ForgetInput>& r) {
  r.Path("id", &ForgetInput::id, {.doc = "Library ID."});
  r.Query("folder", &ForgetInput::folder,
          {.doc = "The show folder, relative to the library.", .required = true, .min_length = 1});
  r.Query("fromSeason", &ForgetInput::fromSeason, {.required = true, .minimum = 1});
  r.Query("fromEpisode", &ForgetInput::fromEpisode, {.required = true, .minimum = 1});
}

// Each output type's single body member becomes the response body.
struct SeasonLineUpListOutput {
  SeasonLineUpList body;
};
void Describe(Record<SeasonLineUpListOutput>& r) { r.Body(&SeasonLineUpListOutput::body); }

struct PreviewOutput {
  metadata::SeasonPreview body;
};
void Describe(Record<PreviewOutput>& r) { r.Body(&PreviewOutput::body); }

struct MatchSeasonsOutput {
  metadata::GroupResult body;
};
void Describe(Record<MatchSeasonsOutput>& r) { r.Body(&MatchSeasonsOutput::body); }

struct RememberedOutput {
  RememberedSeasonLineUpList body;
};
void Describe(Record<RememberedOutput>& r) { r.Body(&RememberedOutput::body); }

}  // namespace

// available is false when deps is null. It is handed to every adminArea call below, and each route
// is registered either way.
void registerSeasonLineUps(API& api, std::shared_ptr<UnmatchedDeps> deps) {
  const bool available = deps != nullptr;

  Register<SuggestInput, SeasonLineUpListOutput>(
      api,
      adminArea({.method = "POST", .path = "/api/libraries/{id}/season-lineups/suggest",
                 .operation_id = "suggestSeasonLineUps",
                 .summary = "Find the seasons TMDB numbers differently from the files, and a line-up for each",
                 .description = "Saves nothing. A suggestion comes from one of TMDB's other episode orders, from "
                                "numbers that run on into the next season, from the episode names in the files, from "
                                "a later show TMDB lists the season as, or from a neighbouring season already lined "
                                "up.",
                 .tags = {"files"}, .errors = {404, 422, 502, 503}},
                available),
      [deps](httpd::Request& r, SuggestInput& in) -> core::Result<SeasonLineUpListOutput> {
        // TRY returns loadGroupFiles's error as the answer. Otherwise group holds the loaded files
        // and their library, both passed to the matcher.
        auto group = TRY(loadGroupFiles(r.ctx, *deps, in.id, in.body.fileIds));
        auto seasons = deps->Matcher->SuggestSeasons(r.ctx, group.files, in.body.tmdbId, group.lib);
        // Matcher errors go through matcherFailed, so they come back as one of the route's listed
        // errors rather than a bare failure.
        if (!seasons) return core::Fail(matcherFailed(seasons.error()));
        // Inner braces build the SeasonLineUpList whose seasons vector takes the matcher's result.
        return SeasonLineUpListOutput{{std::move(*seasons)}};
      });

  Register<PreviewInput, PreviewOutput>(
      api,
      adminArea({.method = "POST", .path = "/api/libraries/{id}/season-lineups/preview",
                 .operation_id = "previewSeasonLineUp",
                 .summary = "Preview where a season line-up would put each file",
                 .description = "Saves nothing. Lists the show's seasons and the chosen season's episodes too, to "
                                "choose the start from.",
                 .tags = {"files"}, .errors = {404, 422, 502, 503}},
                available),
      [deps](httpd::Request& r, PreviewInput& in) -> core::Result<PreviewOutput> {
        // The same group load as suggest. The rule in the body is only read here, never stored.
        auto group = TRY(loadGroupFiles(r.ctx, *deps, in.id, in.body.fileIds));
        auto preview = deps->Matcher->PreviewSeason(r.ctx, group.files, group.lib, in.body.rule);
        if (!preview) return core::Fail(matcherFailed(preview.error()));
        return PreviewOutput{std::move(*preview)};
      });

  Register<MatchSeasonsInput, MatchSeasonsOutput>(
      api,
      adminArea({.method = "POST", .path = "/api/libraries/{id}/match-seasons", .operation_id = "matchSeasons",
                 .summary = "Match files by season line-ups chosen by the user",
                 .description = "Each file is linked to the episode its line-up places it on, and locked. A file "
                                "with no place stays unmatched with the reason. With remember, new files of each "
                                "season in the files' shared folder follow its line-up.",
                 .tags = {"files"}, .errors = {404, 422, 502, 503}},
                available),
      [deps](httpd::Request& r, MatchSeasonsInput& in) -> core::Result<MatchSeasonsOutput> {
        // Every line-up is checked before anything is written.
        std::vector<metadata::SeasonApply> applies;
        // Set on each pass, so it ends as the library loaded for the last line-up. Every load uses
        // the same path ID.
        db::Library lib;
        for (const auto& up : in.body.lineUps) {
          // All loads run before ApplySeasons, so one bad file list fails the whole request with
          // nothing written.
          auto group = TRY(loadGroupFiles(r.ctx, *deps, in.id, up.fileIds));
          lib = std::move(group.lib);
          applies.push_back({up.rule, std::move(group.files)});
        }
        // ApplySeasons gets every line-up at once along with the remember flag. Its result is
        // returned only when st reports success.
        auto [result, st] = deps->Matcher->ApplySeasons(r.ctx, applies, in.body.remember, lib);
        if (!st) return core::Fail(matcherFailed(st.error()));
        // The library-changed notice goes out only after ApplySeasons succeeded, so a failed apply
        // publishes nothing.
        libraryChanged(deps->Bus, lib.ID);
        return MatchSeasonsOutput{result};
      });

  Register<LineUpsInput, RememberedOutput>(
      api,
      adminArea({.method = "GET", .path = "/api/libraries/{id}/season-lineups", .operation_id = "listSeasonLineUps",
                 .summary = "List the season line-ups remembered for a library's folders", .tags = {"files"},
                 .errors = {404}},
                available),
      [deps](httpd::Request& r, LineUpsInput& in) -> core::Result<RememberedOutput> {
        // Loading the library first makes an unknown library ID fail the request.
        auto lib = TRY(getLibrary(r.ctx, deps->Queries, in.id));
        RememberedOutput out;
        // TRY unwraps the row list, so a failed listing fails the whole request. Each row then
        // becomes one item, with ruleFromRow rebuilding its rule.
        for (const auto& row : TRY(deps->Queries.ListSeasonMaps(r.ctx, lib.ID))) {
          // The show fields start empty and are filled only on a successful look-up below.
          RememberedSeasonLineUp item{row.Folder, metadata::ruleFromRow(row), std::nullopt, ""};
          // A show that is gone, or a failed look-up, only leaves the show out.
          if (auto show = deps->Queries.GetShowByTMDB(r.ctx, lib.ID, row.TmdbID)) {
            // The local show row's ID and title, found by the rule's TMDB ID within this library.
            item.showId = show->ID;
            item.showTitle = show->Title;
          }
          out.body.items.push_back(std::move(item));
        }
        return out;
      });

  Register<ForgetInput, Empty>(
      api,
      adminArea({.method = "DELETE", .path = "/api/libraries/{id}/season-lineups",
                 .operation_id = "forgetSeasonLineUp", .summary = "Forget a remembered season line-up",
                 .description = "Files already matched by it stay matched; new files of that season are matched by "
                                "their own numbers again.",
                 .tags = {"files"}, .default_status = 204, .errors = {404}},
                available),
      [deps](httpd::Request& r, ForgetInput& in) -> core::Result<Empty> {
        // A missing library fails here before any delete is tried.
        auto lib = TRY(getLibrary(r.ctx, deps->Queries, in.id));
        // The delete returns how many rows matched the library, folder, season and episode.
        const int64_t gone =
            TRY(deps->Queries.DeleteSeasonMap(r.ctx, lib.ID, in.folder, in.fromSeason, in.fromEpisode));
        // Zero rows means nothing was remembered under that key, so the answer is 404 rather than
        // 204.
        if (gone == 0) return core::Fail(NewError(404, "no such season line-up"));
        return Empty{};
      });
}

}  // namespace pellucine::api
