// Online subtitles of a file: who may search, download and remove them,
// which languages a search asks for, and how the provider's failures reach
// the player.
#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "api/access.h"
#include "api/preferences.h"
#include "api/subtitle_automatic.h"
#include "core/text.h"
#include "db/domain.h"
#include "netguard/guard.h"
#include "opensubtitles/client.h"
#include "playback/language.h"
#include "settings/store.h"
#include "subtitles/service.h"

namespace pellucine::api {

namespace {

// Answer to a download attempt, with status 503, when there is no subtitle service or the service
// reports it is unavailable.
constexpr const char* kNotAvailable = "online subtitles are not available on this server";
// Answer with status 403 when maySpendSubtitleDownloads refuses the person.
constexpr const char* kOnlyAdmins = "only admins can download subtitles on this server";
// Used for every 404 the delete route gives: a track name that is not d<n>, no subtitle service,
// or no stored row.
constexpr const char* kNoSuchDownload = "no such downloaded subtitle";

// An empty languages value makes the search handler use the person's preferred subtitle languages
// instead.
struct SearchInput {
  int64_t id = 0;
  std::string languages;
};
void Describe(Record<SearchInput>& r) {
  r.Path("id", &SearchInput::id, {.doc = "Media file ID."});
  r.Query("languages", &SearchInput::languages,
          {.doc = "Comma-separated ISO 639-1 codes (pt-br style for regions); the person's preferred languages when "
                  "configured, else the server's subtitle languages, when empty."});
}

struct SearchOutput {
  subtitles::SubtitleSearch body;
};
void Describe(Record<SearchOutput>& r) { r.Body(&SearchOutput::body); }

struct DownloadBody {
  // The record limits this to 1 to 32 characters. The handler trims spaces before use, so a value
  // of only spaces gets past the length rule.
  std::string resultId;
};
void Describe(Record<DownloadBody>& r) {
  r.Name("DownloadSubtitleInputBody");
  r.Field("resultId", &DownloadBody::resultId, {.doc = "A search result's id.", .min_length = 1, .max_length = 32});
}

struct DownloadInput {
  int64_t id = 0;
  DownloadBody body;
};
void Describe(Record<DownloadInput>& r) {
  r.Path("id", &DownloadInput::id, {.doc = "Media file ID."});
  r.Body(&DownloadInput::body);
}

struct TrackOutput {
  // Holds the JSON form of the track that downloadedTrack builds, with its url filled in.
  OJson body;
};
void Describe(Record<TrackOutput>& r) { r.Body(&TrackOutput::body); }

struct DeleteInput {
  int64_t id = 0;
  // Taken from the path as text; downloadNumber turns it into a row number.
  std::string track;
};
void Describe(Record<DeleteInput>& r) {
  r.Path("id", &DeleteInput::id, {.doc = "Media file ID."});
  r.Path("track", &DeleteInput::track, {.doc = "A downloaded track's id, d<n>."});
}

// Any failed lookup answers 404 "file not found", not only a missing row.
core::Status fileExists(const core::Context& ctx, const PlaybackDeps& deps, int64_t id) {
  auto file = PlaybackAreaQueries(deps.Queries).GetMediaFile(ctx, id);
  if (!file) return core::Fail(NewError(404, "file not found"));
  return {};
}

// "No subtitle downloads left today", with the time downloads come back when known.
std::string quotaDetail(const core::Error& err) {
  // With a known reset time of 14:05 UTC the message reads "No subtitle downloads left today; they
  // resume at 14:05 UTC."; without one it ends at "today.".
  std::string out = "No subtitle downloads left today";
  const auto* quota = err.As<opensubtitles::QuotaError>();
  // A default (zero) ResetAt means the provider gave no reset time, so the time part is left out.
  if (quota && quota->ResetAt != core::TimePoint{}) {
    const std::time_t t = std::chrono::system_clock::to_time_t(quota->ResetAt);
    std::tm tm{};
    // gmtime_r gives UTC fields, which is why the message says UTC whatever the server's time
    // zone.
    gmtime_r(&t, &tm);
    out += fmt::format("; they resume at {:02d}:{:02d} UTC", tm.tm_hour, tm.tm_min);
  }
  return out + ".";
}

// The number of a "d<n>" track; none for anything else.
std::optional<int64_t> downloadNumber(std::string_view track) {
  // "d12" gives 12. "d" and "x12" give none here, and "d12a" gives none through the end check
  // below.
  if (track.size() < 2 || track.front() != 'd') return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(track.data() + 1, track.data() + track.size(), n);
  // A number that does not fit in int64, or text after the digits, is rejected, so only a whole
  // number is accepted.
  if (ec != std::errc() || end != track.data() + track.size()) return std::nullopt;
  return n;
}

}  // namespace

// The four regional codes are kept in lowercase, so "PT-BR" becomes "pt-br". Other tags keep only
// the base part that ParseLanguage finds. A tag with no base, or one that does not parse, becomes
// "und".
std::string providerSubtitleLanguage(std::string_view language) {
  const std::string lower = core::AsciiLower(language);
  for (const char* kept : {"zh-cn", "zh-tw", "pt-br", "pt-pt"}) {
    if (lower == kept) return lower;
  }
  auto tag = playback::ParseLanguage(language);
  if (!tag || tag->base.empty()) return "und";
  return tag->base;
}

// Admins may always spend downloads, and so may everyone when there is no settings store.
// Otherwise only the exact setting value "admins" limits downloads to admins; an unset value reads
// as "" and allows everyone.
bool maySpendSubtitleDownloads(const core::Context& ctx, const PlaybackDeps& deps, bool effective_admin) {
  if (effective_admin) return true;
  if (!deps.Settings) return true;
  return deps.Settings->Get(ctx, std::string(subtitles::kDownloadsKey), "").value_or("") != "admins";
}

std::string subtitleTrackURL(int64_t file_id, const std::string& track_id) {
  // For file 7 and track "d3" this gives "/api/files/7/subtitles/d3.vtt".
  return "/api/files/" + std::to_string(file_id) + "/subtitles/" + track_id + ".vtt";
}

void registerSubtitles(API& api, std::shared_ptr<const PlaybackDeps> deps) {
  registerAutomaticSubtitle(api, deps);

  Register<SearchInput, SearchOutput>(
      api,
      {.method = "GET", .path = "/api/files/{id}/subtitles/search", .operation_id = "searchSubtitles",
       .summary = "Find subtitles online for a file",
       .description = "Searches OpenSubtitles by the file's TMDB IDs (or its name when unmatched) and its hash. Free, "
                      "and cached for a day per file and languages, so players call it in the background once "
                      "playback starts. Provider failures come back in `error` with no results.",
       .tags = {"playback"}, .errors = {404}},
      [deps](httpd::Request& r, SearchInput& in) -> core::Result<SearchOutput> {
        // Sign-in, playback setup and the file's existence are checked before the service is
        // looked at, so an unknown file answers 404 even on a server without online subtitles.
        auto user = TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        TRY(fileExists(r.ctx, *d, in.id));
        SearchOutput out;
        subtitles::Service* service = d->OnlineSubtitleService.get();
        // With no service the answer is still a success, with Available false and the attribution
        // text, and no search runs.
        if (!service) {
          out.body.Available = false;
          out.body.Attribution = "Subtitles provided by " + std::string(opensubtitles::kWebDomain);
          return out;
        }
        auto languages = subtitles::ParseLanguages(in.languages);
        // The languages parsed above are replaced, not merged. Each preferred language is mapped
        // to the provider's form, the list is joined and then parsed the same way a query value
        // is.
        if (in.languages.empty()) {
          auto [prefs, err] = loadPreferences(r.ctx, *d, user.ID);
          // A failure to load preferences fails the whole search.
          if (err) return core::Fail(*err);
          std::vector<std::string> provider;
          for (const auto& l : prefs.Subtitles.languages) provider.push_back(providerSubtitleLanguage(l));
          languages = subtitles::ParseLanguages(core::Join(provider, ","));
        }
        out.body = service->Search(r.ctx, in.id, languages);
        // Tells the player whether a download would be allowed, so it can hide the action; it is
        // false whenever the search was unavailable.
        out.body.CanDownload = out.body.Available && maySpendSubtitleDownloads(r.ctx, *d, effectiveAdmin(r, user));
        return out;
      });

  Register<DownloadInput, TrackOutput>(
      api,
      {.method = "POST", .path = "/api/files/{id}/subtitles/download", .operation_id = "downloadSubtitle",
       .summary = "Download a subtitle found online and keep it for the file",
       .description = "Spends one of the server's OpenSubtitles downloads, unless this result was downloaded for the "
                      "file before. Returns the new track; select it with a new playback decision (subtitleId) or "
                      "load its URL directly. 429 when the day's downloads are used up.",
       .tags = {"playback"}, .max_body_bytes = kSmallBodyBytes, .errors = {403, 404, 429, 502, 503}},
      [deps](httpd::Request& r, DownloadInput& in) -> core::Result<TrackOutput> {
        auto user = TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        subtitles::Service* service = d->OnlineSubtitleService.get();
        // The checks run in this order: 503 for no service, then 403 for the person, then 404 for
        // the file.
        if (!service || !service->Available()) return core::Fail(NewError(503, kNotAvailable));
        if (!maySpendSubtitleDownloads(r.ctx, *d, effectiveAdmin(r, user))) {
          return core::Fail(NewError(403, kOnlyAdmins));
        }
        TRY(fileExists(r.ctx, *d, in.id));
        auto row = service->Download(r.ctx, in.id, std::string(core::TrimSpace(in.body.resultId)), user.ID);
        if (!row) {
          const core::Error& err = row.error();
          // Only the quota error uses quotaDetail, so only it can carry the time downloads resume.
          if (err.Is(opensubtitles::kErrQuotaUsedUp)) return core::Fail(NewError(429, quotaDetail(err)));
          if (err.Is(subtitles::kErrNoSuchResult)) return core::Fail(NewError(404, err.message()));
          if (err.Is(opensubtitles::kErrSignInFailed)) {
            return core::Fail(NewError(
                502, "OpenSubtitles refused the server's account; an admin can fix it in Settings › Subtitles."));
          }
          // Only unexpected provider errors are logged; the kinds handled above go back to the
          // player without a log entry.
          d->Log.Warn("subtitle download", {{"file", in.id}, {"result", in.body.resultId}, {"err", err}});
          return core::Fail(NewError(502, "could not download the subtitle: " + err.message()));
        }
        auto track = downloadedTrack(row->ID, row->Language, row->Release, row->HearingImpaired, row->Forced);
        // The URL uses the track id from downloadedTrack, so the path matches what the delete
        // route expects.
        track.url = subtitleTrackURL(in.id, track.id);
        return TrackOutput{OJson(track)};
      });

  Register<DeleteInput, Empty>(
      api,
      {.method = "DELETE", .path = "/api/files/{id}/subtitles/{track}", .operation_id = "deleteSubtitle",
       .summary = "Remove a downloaded subtitle (admins, or whoever downloaded it)", .tags = {"playback"},
       .errors = {403, 404}},
      [deps](httpd::Request& r, DeleteInput& in) -> core::Result<Empty> {
        auto user = TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        auto number = downloadNumber(in.track);
        subtitles::Service* service = d->OnlineSubtitleService.get();
        // A missing service answers the same 404 as an unknown track, so the client cannot tell
        // the two apart.
        if (!number || !service) return core::Fail(NewError(404, kNoSuchDownload));
        auto row = service->Get(r.ctx, in.id, *number);
        // A failed lookup goes through notFound with the same message as above.
        if (!row) return core::Fail(notFound(row.error(), kNoSuchDownload));
        // A row with no recorded downloader compares as 0 here, so only an admin or a person whose
        // ID equals 0 can remove it.
        if (!effectiveAdmin(r, user) && row->DownloadedBy.value_or(0) != user.ID) {
          return core::Fail(NewError(403, "only admins or whoever downloaded it can remove it"));
        }
        TRY(service->Delete(r.ctx, in.id, *number));
        return Empty{};
      });
}

}  // namespace pellucine::api
