// The JSON records the online subtitle service answers with. Each record's
// Describe gives the API its member order, omit rules and doc texts; it is a
// template over the API's record type so that this package needs no API code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "opensubtitles/client.h"

namespace pellucine::subtitles {

// Returned for the subtitle settings: whether online search exists, the stored account and its
// live status, the search languages and who may download.
struct SubtitleStatus {
  bool Available = false;
  std::string Username{};
  std::optional<opensubtitles::ProviderAccount> Account{};
  std::string Error{};
  std::vector<std::string> Languages{};
  // The service sets "admins" only when that exact value is stored; anything else reads as
  // "everyone".
  std::string Downloads = "everyone";  // "everyone" or "admins"
};

// Members are registered in the order they should appear. omit_empty drops a member holding its
// type's empty value, so a signed-out status carries no username, account or error.
template <template <class> class R>
void Describe(R<SubtitleStatus>& r) {
  r.Name("SubtitleStatus", "subtitles");
  r.Field("available", &SubtitleStatus::Available, {.doc = "This build has an OpenSubtitles API key."});
  r.Field("username", &SubtitleStatus::Username, {.omit_empty = true});
  r.Field("account", &SubtitleStatus::Account,
          {.doc = "The signed-in account; absent when signed out or the sign-in failed.", .omit_empty = true});
  r.Field("error", &SubtitleStatus::Error, {.omit_empty = true});
  r.Field("languages", &SubtitleStatus::Languages);
  r.Field("downloads", &SubtitleStatus::Downloads, {.doc = "Who may download.", .enum_values = {"everyone", "admins"}});
}

// The download allowance, filled by the service from the account the provider client has cached.
struct SubtitleQuota {
  bool SignedIn = false;
  // Stays -1 until an account status has been cached.
  int64_t Remaining = -1;
  core::TimePoint ResetAt{};  // zero: none
};

template <template <class> class R>
void Describe(R<SubtitleQuota>& r) {
  r.Name("SubtitleQuota", "subtitles");
  r.Field("signedIn", &SubtitleQuota::SignedIn,
          {.doc = "Downloads count against the server's OpenSubtitles account; without one, against the server's "
                  "IP (5 a day)."});
  r.Field("remaining", &SubtitleQuota::Remaining, {.doc = "Downloads left; -1 when not known yet."});
  // A zero ResetAt, meaning none, is left out.
  r.Field("resetAt", &SubtitleQuota::ResetAt, {.omit_empty = true});
}

// One search result as listed to a client. ID is the provider's numeric file id as text, the same
// text a download request passes back.
struct OnlineSubtitle {
  std::string ID{};
  std::string Language{};
  std::string Release{};
  bool HashMatch = false;
  bool HearingImpaired = false;
  bool Forced = false;
  bool Trusted = false;
  bool AITranslated = false;
  int64_t Downloads = 0;
  // "d" followed by the downloaded-subtitle row id, filled in from this file's earlier downloads.
  std::string TrackID{};
};

template <template <class> class R>
void Describe(R<OnlineSubtitle>& r) {
  r.Name("OnlineSubtitle", "subtitles");
  r.Field("id", &OnlineSubtitle::ID, {.doc = "What to download it by."});
  r.Field("language", &OnlineSubtitle::Language, {.doc = "ISO 639-1, with a region for some (pt-br, zh-cn)."});
  r.Field("release", &OnlineSubtitle::Release, {.doc = "The release it was made for."});
  r.Field("hashMatch", &OnlineSubtitle::HashMatch, {.doc = "Made for this exact file, so in sync."});
  r.Field("hearingImpaired", &OnlineSubtitle::HearingImpaired);
  r.Field("forced", &OnlineSubtitle::Forced, {.doc = "Only the foreign-language parts."});
  r.Field("trusted", &OnlineSubtitle::Trusted, {.doc = "From a trusted uploader."});
  r.Field("aiTranslated", &OnlineSubtitle::AITranslated);
  r.Field("downloads", &OnlineSubtitle::Downloads, {.doc = "How often it was downloaded on OpenSubtitles."});
  r.Field("trackId", &OnlineSubtitle::TrackID,
          {.doc = "Set when it is already downloaded for this file: the subtitle track to select.",
           .omit_empty = true});
}

// The answer to a search. When no provider is configured, the service still fills provider,
// attribution, languages and quota, and leaves results empty.
struct SubtitleSearch {
  bool Available = false;
  std::string Provider = "opensubtitles";
  std::string Attribution{};
  std::vector<std::string> Languages{};
  std::vector<OnlineSubtitle> Results{};
  bool CanDownload = false;
  SubtitleQuota Quota{};
  std::string Error{};
};

template <template <class> class R>
void Describe(R<SubtitleSearch>& r) {
  r.Name("SubtitleSearch", "subtitles");
  r.Field("available", &SubtitleSearch::Available,
          {.doc = "An online provider is set up; false in builds without an API key."});
  // const_value fixes provider at "opensubtitles", matching the member's default.
  r.Field("provider", &SubtitleSearch::Provider, {.const_value = "opensubtitles"});
  r.Field("attribution", &SubtitleSearch::Attribution, {.doc = "Show this where the results are listed."});
  r.Field("languages", &SubtitleSearch::Languages);
  r.Field("results", &SubtitleSearch::Results);
  r.Field("canDownload", &SubtitleSearch::CanDownload,
          {.doc = "The signed-in person may download (Settings can keep downloads to admins)."});
  r.Field("quota", &SubtitleSearch::Quota);
  r.Field("error", &SubtitleSearch::Error,
          {.doc = "Why the search failed; the results are then empty.", .omit_empty = true});
}

}  // namespace pellucine::subtitles
