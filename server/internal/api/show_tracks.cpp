/*
 * Remembers, for each signed-in person and each show's TMDB id, an audio language, a subtitle
 * language and a subtitles-off switch, and feeds that choice into playback. The PUT route merges a
 * partial body into the stored choice inside a transaction and answers with the merged result; the
 * DELETE route removes it. showTracks reads the choice for the show page, and withShowTracks puts
 * it ahead of the person's own track preferences when a file of the show is played. Languages pass
 * through canonicalLanguages before they are stored.
 */
#include <algorithm>

#include "api/access.h"
#include "api/preferences.h"
#include "core/clock.h"
#include "db/domain.h"

namespace pellucine::api {

namespace {

// Absent languages become empty strings, and only a SubtitleOff of exactly 1 reads as off.
ShowTracks showTracksFrom(const db::ShowTrackChoice& c) {
  return ShowTracks{c.AudioLanguage.value_or(""), c.SubtitleLanguage.value_or(""), c.SubtitleOff == 1};
}

// tag first, then the list without it.
std::vector<std::string> prepend(const std::string& tag, const std::vector<std::string>& list) {
  // Example: tag "ja" with list {"en", "ja", "fr"} gives {"ja", "en", "fr"}; every copy of tag in
  // the list is dropped, so the tag appears once.
  std::vector<std::string> out{tag};
  std::copy_if(list.begin(), list.end(), std::back_inserter(out), [&](const std::string& t) { return t != tag; });
  return out;
}

struct ShowIDInput {
  int64_t id = 0;
};
void Describe(Record<ShowIDInput>& r) { r.Path("id", &ShowIDInput::id, {.doc = "Show ID."}); }

// Every member is optional so the handler can tell an omitted field (keep) from an empty string
// (forget).
struct ShowTracksBody {
  std::optional<std::string> audioLanguage;
  std::optional<std::string> subtitleLanguage;
  std::optional<bool> subtitlesOff;
};
void Describe(Record<ShowTracksBody>& r) {
  r.Name("ShowTracksInputBody");
  r.Field("audioLanguage", &ShowTracksBody::audioLanguage,
          {.doc = "BCP 47; an empty string forgets it. Omitted: kept.", .omit_empty = true});
  r.Field("subtitleLanguage", &ShowTracksBody::subtitleLanguage,
          {.doc = "BCP 47, which also turns subtitlesOff off; an empty string forgets it. Omitted: kept.",
           .omit_empty = true});
  r.Field("subtitlesOff", &ShowTracksBody::subtitlesOff,
          {.doc = "true forgets subtitleLanguage. Omitted: kept.", .omit_empty = true});
}

struct ShowTracksInput {
  int64_t id = 0;
  ShowTracksBody body;
};
void Describe(Record<ShowTracksInput>& r) {
  r.Path("id", &ShowTracksInput::id, {.doc = "Show ID."});
  r.Body(&ShowTracksInput::body);
}

struct ShowTracksOutput {
  ShowTracks body;
};
void Describe(Record<ShowTracksOutput>& r) { r.Body(&ShowTracksOutput::body); }

// The show is looked up by its library row ID; a failed lookup goes through notFound with the
// detail "show not found".
core::Result<db::Show> showByID(const core::Context& ctx, const PlaybackDeps& deps, int64_t id) {
  auto show = PlaybackAreaQueries(deps.Queries).GetShow(ctx, id);
  if (!show) return core::Fail(notFound(show.error(), "show not found"));
  return *show;
}

}  // namespace

void Describe(Record<ShowTracks>& r) {
  r.Name("ShowTracks");
  r.Field("audioLanguage", &ShowTracks::AudioLanguage,
          {.doc = "BCP 47. A play that names no audioIndex starts on this language when the file has it, before the "
                  "person's audio languages. Absent: their audio languages alone.",
           .omit_empty = true, .example_json = "\"ja\""});
  r.Field("subtitleLanguage", &ShowTracks::SubtitleLanguage,
          {.doc = "BCP 47. A play with subtitleMode auto starts subtitles in this language, before the person's "
                  "subtitle languages. Absent: their subtitle settings, unless subtitlesOff.",
           .omit_empty = true, .example_json = "\"en\""});
  r.Field("subtitlesOff", &ShowTracks::SubtitlesOff, {.doc = "A play with subtitleMode auto starts without subtitles."});
}

// Absent and empty tags come back unchanged, so "omitted" and "forget" keep their meaning for the
// handler; any other tag is canonicalised alone, with word passed along, and the first entry of
// the result is used.
core::Result<std::optional<std::string>> trackLanguage(const std::optional<std::string>& tag,
                                                       const std::string& word) {
  if (!tag || tag->empty()) return tag;
  auto list = TRY(canonicalLanguages({*tag}, word));
  return std::optional<std::string>(list.front());
}

// No stored row is not an error here: it yields an empty optional, so the show page leaves tracks
// out; any other query error fails.
core::Result<std::optional<ShowTracks>> showTracks(const core::Context& ctx, int64_t user_id, int64_t tmdb_id,
                                                   db::SubtitleQueries q) {
  auto row = q.GetShowTrackChoice(ctx, user_id, tmdb_id);
  if (!row) {
    if (row.error().Is(db::kErrNoRows)) return std::optional<ShowTracks>();
    return core::Fail(row.error());
  }
  return std::optional<ShowTracks>(showTracksFrom(*row));
}

// Example: prefs.AudioLanguages {"en", "ja"} with a stored "ja" becomes {"ja", "en"}. Without a
// stored row prefs come back unchanged.
core::Result<trackPreferences> withShowTracks(const core::Context& ctx, int64_t user_id, int64_t file_id,
                                              const PlaybackDeps& deps, trackPreferences prefs) {
  auto row = PlaybackAreaQueries(deps.Queries).GetShowTrackChoiceForFile(ctx, user_id, file_id);
  if (!row) {
    if (row.error().Is(db::kErrNoRows)) return prefs;
    return core::Fail(row.error());
  }
  // An empty stored language counts as none and leaves the person's list as it is.
  if (row->AudioLanguage && !row->AudioLanguage->empty()) {
    prefs.AudioLanguages = prepend(*row->AudioLanguage, prefs.AudioLanguages);
  }
  // Off is checked first, so a stored subtitle language has no effect while SubtitleOff is 1.
  if (row->SubtitleOff == 1) {
    prefs.Subtitles.mode = "off";
  } else if (row->SubtitleLanguage && !row->SubtitleLanguage->empty()) {
    prefs.Subtitles.mode = "on";
    prefs.Subtitles.languages = prepend(*row->SubtitleLanguage, prefs.Subtitles.languages);
  }
  return prefs;
}

// Each lambda holds its own copy of the shared_ptr, so deps lives as long as the registered
// routes.
void registerShowTracks(API& api, std::shared_ptr<const PlaybackDeps> deps) {
  Register<ShowTracksInput, ShowTracksOutput>(
      api,
      {.method = "PUT", .path = "/api/shows/{id}/tracks", .operation_id = "setShowTracks",
       .summary = "Remember the sound and subtitles the signed-in person picked for a show",
       .description = "Apps send it when the person picks a track in the player during one of the show's episodes, "
                      "so the next episodes start the same way. Kept by the show's TMDB id, for every library's "
                      "copy. Fields left out keep their values. From API level 34.",
       .tags = {"playback"}, .max_body_bytes = kSmallBodyBytes, .errors = {404, 422}},
      [deps](httpd::Request& r, ShowTracksInput& in) -> core::Result<ShowTracksOutput> {
        auto user = TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        // The show is checked before the languages, so an unknown show answers 404 even when a
        // language is also invalid.
        auto show = TRY(showByID(r.ctx, *d, in.id));
        auto audio = TRY(trackLanguage(in.body.audioLanguage, "audio"));
        auto subtitle = TRY(trackLanguage(in.body.subtitleLanguage, "subtitle"));
        // Declared outside the transaction so the merged choice can be returned after the commit.
        db::ShowTrackChoice choice;
        TRY(db::Transaction(r.ctx, d->Queries.db(), [&](db::SubtitleQueries& q) -> core::Status {
          // Read, merge and write happen in one transaction; a missing row starts from a default
          // choice, while any other read error aborts it.
          auto stored = q.GetShowTrackChoice(r.ctx, user.ID, show.TmdbID);
          if (stored) {
            choice = *stored;
          } else if (!stored.error().Is(db::kErrNoRows)) {
            return core::Fail(stored.error());
          }
          // The keys and the update time are set whether the row is new or already stored.
          choice.UserID = user.ID;
          choice.TmdbID = show.TmdbID;
          choice.UpdatedAt = db::FormatTime(core::SystemClock::Instance().Now());
          auto set = [](std::optional<std::string>& field, const std::string& tag) {
            if (tag.empty()) field.reset();
            else field = tag;
          };
          // audio is empty only when the field was omitted, and then the stored value is kept.
          if (audio) set(choice.AudioLanguage, *audio);
          // A language turns the off switch off; then an explicit off wins.
          if (subtitle) {
            set(choice.SubtitleLanguage, *subtitle);
            if (!subtitle->empty()) choice.SubtitleOff = 0;
          }
          // Example: {subtitleLanguage: "fr", subtitlesOff: true} first stores "fr" with
          // SubtitleOff 0, then sets SubtitleOff to 1 and clears the language, so the result is
          // off with no language. subtitlesOff false only clears the switch and keeps the
          // language.
          if (in.body.subtitlesOff) {
            choice.SubtitleOff = *in.body.subtitlesOff ? 1 : 0;
            if (*in.body.subtitlesOff) choice.SubtitleLanguage.reset();
          }
          return q.SetShowTrackChoice(r.ctx, choice);
        }));
        // The answer is built from the choice as written, so omitted fields show their kept
        // values.
        return ShowTracksOutput{showTracksFrom(choice)};
      });

  Register<ShowIDInput, Empty>(
      api,
      {.method = "DELETE", .path = "/api/shows/{id}/tracks", .operation_id = "forgetShowTracks",
       .summary = "Forget the sound and subtitles remembered for a show",
       .description = "Its episodes start on the person's own languages again. From API level 34.",
       .tags = {"playback"}, .errors = {404}},
      [deps](httpd::Request& r, ShowIDInput& in) -> core::Result<Empty> {
        auto user = TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        auto show = TRY(showByID(r.ctx, *d, in.id));
        // The choice is deleted by the show's TMDB id, so it goes for every library's copy of the
        // show.
        TRY(PlaybackAreaQueries(d->Queries).DeleteShowTrackChoice(r.ctx, user.ID, show.TmdbID));
        return Empty{};
      });
}

}  // namespace pellucine::api
