// How files would play on a device, decided as a play start decides but
// without starting, caching or recording anything.
#include <exception>
#include <set>

#include "api/plans.h"

#include "api/access.h"
#include "api/preferences.h"
#include "playback/decision.h"
#include "playback/sidecars.h"

namespace pellucine::api {

namespace {

// Enforced through max_length on fileIds, and min_length 1 rejects an empty list before
// planPlayback runs.
constexpr size_t kMaxPlanFiles = 100;

struct PlanBody {
  // Kept as raw JSON so profileOf, not the body parser, decides whether it converts.
  OJson profile;
  std::vector<int64_t> fileIds;
  bool tracks = false;
};
void Describe(Record<PlanBody>& r) {
  r.Name("PlanInputBody");
  r.Field("profile", &PlanBody::profile, {.doc = "The client's playback profile.", .required = true});
  r.Field("fileIds", &PlanBody::fileIds,
          {.doc = "The files to plan, such as a movie's versions.", .min_length = 1, .max_length = kMaxPlanFiles});
  r.Field("tracks", &PlanBody::tracks,
          {.doc = "Also list each file's audio tracks and subtitles, those beside the file and downloaded ones "
                  "included, so a person can choose them before playing. From API level 34; older servers ignore "
                  "it.",
           .omit_empty = true});
}

struct PlanInput {
  PlanBody body;
};
void Describe(Record<PlanInput>& r) { r.Body(&PlanInput::body); }

struct PlanList {
  std::vector<OJson> items;
};
void Describe(Record<PlanList>& r) {
  r.Name("PlanList");
  r.Field("items", &PlanList::items,
          {.doc = "In the order asked; files that are missing, not probed yet or unknown are left out."});
}

struct PlanOutput {
  PlanList body;
};
void Describe(Record<PlanOutput>& r) { r.Body(&PlanOutput::body); }

// Any exception the conversion throws becomes a 422 with a fixed message, so the caller never sees
// the parser's text.
core::Result<playback::Profile> profileOf(const OJson& j) {
  try {
    return j.get<playback::Profile>();
  } catch (const std::exception&) {
    return core::Fail(NewError(422, "invalid playback profile"));
  }
}

// One plan, its members in their documented order; the tracks only when asked.
OJson planOf(int64_t file_id, const playback::Decision& d, std::vector<playback::SubtitleTrack> subtitles,
             bool tracks) {
  OJson plan = OJson::object();
  plan["fileId"] = file_id;
  plan["mode"] = d.mode;
  plan["protocol"] = d.protocol;
  plan["reasons"] = d.reasons;
  plan["video"] = d.video;
  plan["audio"] = d.audio;
  // Without tracks a plan has exactly the six members above.
  if (!tracks) return plan;
  if (!d.audioTracks.empty()) plan["audioTracks"] = d.audioTracks;
  // subtitles is a copy owned by this call, so clearing each url changes only the plan. No
  // subtitle link appears in a plan.
  for (auto& s : subtitles) s.url.clear();
  if (!subtitles.empty()) plan["subtitles"] = subtitles;
  return plan;
}

}  // namespace

core::Result<std::vector<OJson>> planPlayback(const core::Context& ctx, const PlaybackDeps& deps,
                                              const std::optional<auth::User>& user, const playback::Profile& profile,
                                              const std::vector<int64_t>& ids, bool tracks) {
  // Without a capabilities source the decision is made against default-constructed, empty
  // capabilities.
  const playback::Capabilities caps = deps.Capabilities ? deps.Capabilities(ctx) : playback::Capabilities{};
  std::vector<std::string> audio_languages;
  playback::AudioEffects effects;
  // An anonymous caller plans with no preferred audio languages and default audio effects.
  if (user) {
    auto [prefs, err] = loadPreferences(ctx, deps, user->ID);
    if (err) return core::Fail(*err);
    audio_languages = prefs.Audio.languages;
    effects = prefs.Audio.Effects();
  }
  std::vector<OJson> out;
  std::set<int64_t> planned;
  for (int64_t id : ids) {
    // A repeated id is skipped, because insert reports it was already there. Ids {5, 3, 5} give
    // plans for 5 then 3.
    if (!planned.insert(id).second) continue;
    auto file = playableFile(ctx, id, deps);
    if (!file) continue;  // missing, not probed or unknown: left out
    // Sidecars are only looked up when tracks are asked for, so without tracks Decide sees none.
    const auto sidecars = tracks ? playback::FindSidecars(file->File.Path) : std::vector<playback::Sidecar>{};
    trackPreferences prefs;
    prefs.AudioLanguages = audio_languages;
    // For a signed-in person, the show's own track choices may replace the languages. A failure
    // here fails the whole call, not just this file.
    if (user) prefs = TRY(withShowTracks(ctx, user->ID, id, deps, std::move(prefs)));
    playback::Request req;
    req.profile = profile;
    req.Effects = effects;
    auto [preferred, reason] = withPreferredAudio(&file->Info, prefs.AudioLanguages, std::move(req));
    playback::Decision decision = playback::Decide(file->Info, extensionOf(file->File.Path), sidecars, preferred, caps);
    // A nonempty reason from choosing the preferred audio is reported with the decision's own
    // reasons.
    if (!reason.empty()) decision.reasons.push_back(reason);
    std::vector<playback::SubtitleTrack> subtitles;
    if (tracks) {
      subtitles = decision.subtitles;
      // Stored online downloads come after the decision's own tracks.
      const auto downloaded = downloadedTracks(ctx, deps, id);
      subtitles.insert(subtitles.end(), downloaded.begin(), downloaded.end());
    }
    out.push_back(planOf(id, decision, std::move(subtitles), tracks));
  }
  return out;
}

void registerPlans(API& api, std::shared_ptr<const PlaybackDeps> deps) {
  Register<PlanInput, PlanOutput>(
      api,
      {.method = "POST", .path = "/api/playback/plans", .operation_id = "planPlayback",
       .summary = "How files would play for a device, without starting playback",
       .description = "Runs the playback decision for each file against the client's profile, as starting playback "
                      "would, but starts no session and records no play. Clients show it on version lists (Direct "
                      "play, Remux, audio to AAC).",
       .tags = {"playback"}, .max_body_bytes = kSmallBodyBytes, .errors = {422}},
      [deps](httpd::Request& r, PlanInput& in) -> core::Result<PlanOutput> {
        // Fails when no playback dependencies were given.
        const PlaybackDeps* d = TRY(needPlayback(deps));
        const playback::Profile profile = TRY(profileOf(in.body.profile));
        PlanOutput out;
        // The order of fileIds is kept, so items answer in the order asked.
        out.body.items = TRY(planPlayback(r.ctx, *d, userFrom(r), profile, in.body.fileIds, in.body.tracks));
        return out;
      });
}

}  // namespace pellucine::api
