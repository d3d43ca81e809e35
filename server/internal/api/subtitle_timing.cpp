/*
 * Stores subtitle timing offsets per file and track, both each person's own and one shared for
 * everyone, and puts them on a decision's tracks. Rows are kept with the file's size, and
 * fileTimings reads only rows at the current size. A person's own row wins over the shared one.
 * withSubtitleTimings must run before withBurnInTiming, which reads the timing off the burn-in
 * track. For a picture track it hands the offset to the engine; for a text track it shifts the
 * subtitle text through the cache and burns in the shifted file. The PUT and DELETE endpoints
 * write rows under the key timingTrack resolves.
 */
#include <charconv>
#include <chrono>
#include <filesystem>

#include "api/access.h"
#include "api/preferences.h"
#include "db/domain.h"
#include "playback/sidecars.h"

namespace pellucine::api {

namespace {

// Timings are limited to plus or minus 60000 ms, one minute.
constexpr int64_t kMaxTimingMs = 60000;
constexpr size_t kMaxTrackChars = 32;
// The most time one burn-in's extraction and shift may take.
constexpr auto kShiftLimit = std::chrono::seconds(20);

core::Error noSuchTrack() { return NewError(404, "no such subtitle track"); }

// The number after a track id's kind letter, written canonically: digits
// only, no leading zero, within 64 bits.
std::optional<int64_t> trackNumber(const std::string& id) {
  // The kind letter is not checked here. Examples: "s12" gives 12, "s0" gives 0, and "s012", "s"
  // and "s-0" give nothing.
  if (id.size() < 2) return std::nullopt;
  std::string_view rest(id.data() + 1, id.size() - 1);
  if (rest.size() > 1 && rest.front() == '0') return std::nullopt;
  int64_t n = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || p != rest.data() + rest.size() || n < 0 || rest.front() == '-') return std::nullopt;
  return n;
}

// A sidecar is keyed by its file name, so its timing follows the file rather than its place in
// FindSidecars' list.
std::string sidecarTimingKey(const playback::Sidecar& s) {
  return "x:" + std::filesystem::path(s.Path).filename().string();
}

// Points the burn-in at the decision's track of the same id, so it carries
// what was just set on that track.
void syncBurnIn(playback::Decision& d) {
  if (!d.burnIn) return;
  for (const auto& t : d.subtitles) {
    if (t.id == d.burnIn->id) {
      // Copies the whole track, so burnIn picks up timingMs and timingApplied. Without a match,
      // burnIn is left as it was.
      d.burnIn = t;
      return;
    }
  }
}

struct SubtitleTimingPath {
  int64_t id = 0;
  std::string track;
};
void Describe(Record<SubtitleTimingPath>& r) {
  r.Path("id", &SubtitleTimingPath::id, {.doc = "Media file ID."});
  r.Path("track", &SubtitleTimingPath::track,
         {.doc = "The track's id in a decision: s<index> inside the file, x<n> beside it, d<id> downloaded.",
          .max_length = kMaxTrackChars});
}

struct SetSubtitleTimingBody {
  int64_t timingMs = 0;
  std::optional<bool> everyone;
};
void Describe(Record<SetSubtitleTimingBody>& r) {
  r.Name("SetSubtitleTimingInputBody");
  r.Field("timingMs", &SetSubtitleTimingBody::timingMs,
          {.doc = "Milliseconds: positive shows each cue later, negative earlier. Without everyone, 0 is the "
                  "person's own in-step timing, which wins over a timing saved for everyone.",
           .required = true, .minimum = -kMaxTimingMs, .maximum = kMaxTimingMs});
  r.Field("everyone", &SetSubtitleTimingBody::everyone,
          {.doc = "Admins only: save it for everyone who plays the file (0 removes that), and remove the admin's own "
                  "timing for the track, so they hear what everyone does. A person's own timing still wins for them.",
           .omit_empty = true});
}

struct SetSubtitleTimingInput {
  int64_t id = 0;
  std::string track;
  SetSubtitleTimingBody body;
};
void Describe(Record<SetSubtitleTimingInput>& r) {
  r.Path("id", &SetSubtitleTimingInput::id, {.doc = "Media file ID."});
  r.Path("track", &SetSubtitleTimingInput::track,
         {.doc = "The track's id in a decision: s<index> inside the file, x<n> beside it, d<id> downloaded.",
          .max_length = kMaxTrackChars});
  r.Body(&SetSubtitleTimingInput::body);
}

struct SubtitleTimingOutput {
  SubtitleTiming body;
};
void Describe(Record<SubtitleTimingOutput>& r) { r.Body(&SubtitleTimingOutput::body); }

}  // namespace

void Describe(Record<SubtitleTiming>& r) {
  // timingMs is the value effectiveTiming reads back after a save or removal.
  r.Name("SubtitleTiming");
  r.Field("timingMs", &SubtitleTiming::timingMs,
          {.doc = "The timing the caller's plays of this track now get: their own, else the one saved for everyone, "
                  "else 0."});
  r.Field("timingShared", &SubtitleTiming::timingShared,
          {.doc = "timingMs is the one an admin saved for everyone, not the caller's own."});
}

// ---------------------------------------------------------------- tracks and timings

core::Result<std::pair<std::string, db::MediaFile>> timingTrack(const core::Context& ctx, int64_t file_id,
                                                                const std::string& track, const PlaybackDeps& deps) {
  // Returns the key to store under, with the file. For d and s ids the key is the id itself, and
  // for x ids it is the sidecar's name key. A bad number, an unknown kind letter or a missing
  // track gives 404, and playableFile's own errors pass through.
  auto playable = TRY(playableFile(ctx, file_id, deps));
  auto number = trackNumber(track);
  if (!number) return core::Fail(noSuchTrack());
  db::MediaFile& file = playable.File;
  switch (track.front()) {
    case 'd': {
      // A downloaded track counts only if OnlineSubtitles finds that number for this file.
      if (!deps.OnlineSubtitles || !deps.OnlineSubtitles(ctx, file.ID, *number)) return core::Fail(noSuchTrack());
      return std::pair{track, std::move(file)};
    }
    case 's': {
      for (const auto& s : playable.Info.Subtitles) {
        if (s.Index == *number) return std::pair{track, std::move(file)};
      }
      return core::Fail(noSuchTrack());
    }
    case 'x': {
      auto sidecars = playback::FindSidecars(file.Path);
      // The number is checked against the sidecars found beside the file now.
      if (*number >= static_cast<int64_t>(sidecars.size())) return core::Fail(noSuchTrack());
      return std::pair{sidecarTimingKey(sidecars[static_cast<size_t>(*number)]), std::move(file)};
    }
    default:
      return core::Fail(noSuchTrack());
  }
}

std::string trackTimingKey(const std::string& id, const std::vector<playback::Sidecar>& sidecars) {
  // Returns an empty key for a malformed sidecar id or a number past the list.
  if (!id.starts_with("x")) return id;
  auto n = trackNumber(id);
  if (!n || *n >= static_cast<int64_t>(sidecars.size())) return "";
  return sidecarTimingKey(sidecars[static_cast<size_t>(*n)]);
}

core::Result<std::map<std::string, savedTiming>> fileTimings(const core::Context& ctx, int64_t user_id,
                                                             const PlaybackDeps& deps, const db::MediaFile& file) {
  // Rows saved at another size belong to a file that was replaced.
  auto rows = TRY(PlaybackAreaQueries(deps.Queries).ListSubtitleTimings(ctx, file.ID, file.Size, user_id));
  std::map<std::string, savedTiming> out;
  for (const auto& row : rows) {
    // The own row uses operator[] and the shared row uses emplace, which does not overwrite. The
    // own timing therefore wins whatever order the rows come in.
    if (row.UserID) {
      out[row.TrackKey] = savedTiming{row.TimingMs, false};
    } else {
      out.emplace(row.TrackKey, savedTiming{row.TimingMs, true});
    }
  }
  return out;
}

core::Result<SubtitleTiming> effectiveTiming(const core::Context& ctx, int64_t user_id, const PlaybackDeps& deps,
                                             const db::MediaFile& file, const std::string& key) {
  auto timings = TRY(fileTimings(ctx, user_id, deps, file));
  auto it = timings.find(key);
  // With no row, the answer is 0 and not shared.
  if (it == timings.end()) return SubtitleTiming{};
  return SubtitleTiming{it->second.ms, it->second.shared};
}

void withSubtitleTimings(const core::Context& ctx, int64_t user_id, const std::vector<playback::Sidecar>& sidecars,
                         playback::Decision& d, const PlaybackDeps& deps, const db::MediaFile& file) {
  auto timings = fileTimings(ctx, user_id, deps, file);
  // When reading fails, the decision goes out without timings rather than failing.
  if (!timings) {
    deps.Log.Warn("could not read subtitle timings", {{"file", file.ID}, {"err", timings.error().message()}});
    return;
  }
  if (timings->empty()) return;
  for (auto& t : d.subtitles) {
    auto it = timings->find(trackTimingKey(t.id, sidecars));
    // An own 0 is in step: the track shows no timing, shared or not.
    if (it == timings->end() || it->second.ms == 0) continue;
    t.timingMs = it->second.ms;
    t.timingShared = it->second.shared;
  }
  // The tracks were just changed, so the burn-in copy must be refreshed.
  syncBurnIn(d);
}

void withBurnInTiming(const core::Context& ctx, const std::vector<playback::Sidecar>& sidecars,
                      playback::Decision& d, playback::SessionPlan& plan, const PlaybackDeps& deps,
                      const db::MediaFile& file, const playback::Capabilities& caps) {
  // Nothing to do without a burn-in or a timing. A copied video is not re-encoded, so nothing is
  // burned into it.
  if (!d.burnIn || d.burnIn->timingMs == 0 || d.video.copy) return;
  const std::string id = d.burnIn->id;
  const int64_t timing = d.burnIn->timingMs;
  // Without Overlay, a picture burn-in goes out untimed and timingApplied stays false.
  if (plan.BurnInImage) {
    // Pictures are offset by the engine itself, when it can overlay them.
    if (!caps.Overlay) return;
    plan.BurnInTimingMs = timing;
  } else {
    if (!caps.LibASS || !deps.Subtitles) return;
    // ASS and SSA stay as ass so their styling survives; every other codec is shifted as webvtt.
    const std::string format = d.burnIn->codec == "ass" || d.burnIn->codec == "ssa" ? "ass" : "webvtt";
    // cancel is called on every path out of this block, including the early returns.
    auto [limited, cancel] = core::Context::WithTimeout(ctx, kShiftLimit);
    core::Result<std::string> text = core::Fail("no subtitle");
    // A non-negative BurnIn is an embedded stream index. Otherwise a burn-in file means a sidecar,
    // whose decision id must be an in-range x<n>.
    if (plan.BurnIn >= 0) {
      text = deps.Subtitles->Embedded(limited, file.ID, file.Path, plan.BurnIn, format);
    } else if (!plan.BurnInFile.empty()) {
      auto n = id.starts_with("x") ? trackNumber(id) : std::nullopt;
      if (!n || *n >= static_cast<int64_t>(sidecars.size())) {
        cancel();
        return;
      }
      text = deps.Subtitles->Sidecar(limited, file.ID, *n, format, sidecars[static_cast<size_t>(*n)]);
    } else {
      cancel();
      return;
    }
    core::Result<std::string> shifted =
        text ? deps.Subtitles->Shifted(std::to_string(file.ID) + "-" + id, *text, format, timing)
             : core::Result<std::string>(core::Fail(text.error()));
    cancel();
    // The plan keeps its unshifted burn-in, so playback goes on out of step.
    if (!shifted) {
      deps.Log.Warn("subtitles burned in without their timing",
                    {{"file", file.ID}, {"track", id}, {"err", shifted.error().message()}});
      return;
    }
    plan.BurnInFile = *shifted;
  }
  // Marks every decision track with this id as having its timing already applied, then refreshes
  // burnIn.
  for (auto& t : d.subtitles) {
    if (t.id == id) t.timingApplied = true;
  }
  syncBurnIn(d);
}

// ---------------------------------------------------------------- endpoints

void registerSubtitleTiming(API& api, std::shared_ptr<const PlaybackDeps> deps) {
  Register<SetSubtitleTimingInput, SubtitleTimingOutput>(
      api,
      {.method = "PUT", .path = "/api/files/{id}/subtitles/{track}/timing", .operation_id = "setSubtitleTiming",
       .summary = "Save how much later or earlier a subtitle track shows, for the caller or (admins) for everyone",
       .description = "From apiLevel 35. Any signed-in person who can play the file saves their own timing; with "
                      "everyone, an admin saves it for everyone who plays the file. Decisions then carry it on the "
                      "track as timingMs.",
       .tags = {"playback"}, .max_body_bytes = kSmallBodyBytes, .errors = {403, 404, 422}},
      [deps](httpd::Request& r, SetSubtitleTimingInput& in) -> core::Result<SubtitleTimingOutput> {
        auto user = TRY(currentUser(r));
        const bool everyone = in.body.everyone.value_or(false);
        // Checked before the track is resolved, so a non-admin saving for everyone gets 403 even
        // for an unknown track.
        if (everyone && !requireAdmin(r)) {
          return core::Fail(NewError(403, "only admins can save a subtitle timing for everyone"));
        }
        const PlaybackDeps* d = TRY(needPlayback(deps));
        auto [key, file] = TRY(timingTrack(r.ctx, in.id, in.track, *d));
        const int64_t ms = in.body.timingMs;
        // Delete-then-insert in one transaction turns each save into a replace.
        TRY(db::Transaction(r.ctx, d->Queries.db(), [&](db::SubtitleQueries& q) -> core::Status {
          if (everyone) {
            TRY(q.DeleteSharedSubtitleTiming(r.ctx, file.ID, key));
            // Nobody stores a shared 0: being in step is the absence of one.
            if (ms != 0) TRY(q.InsertSubtitleTiming(r.ctx, {std::nullopt, file.ID, key, ms, file.Size}));
            // Saving for everyone also drops the admin's own row, so the admin then gets the
            // shared timing.
            return q.DeleteSubtitleTiming(r.ctx, file.ID, key, user.ID);
          }
          // An own 0 is stored, unlike a shared one: it wins over the shared row and shows the
          // track in step.
          TRY(q.DeleteSubtitleTiming(r.ctx, file.ID, key, user.ID));
          return q.InsertSubtitleTiming(r.ctx, {user.ID, file.ID, key, ms, file.Size});
        }));
        // Read back after commit, so the answer already reflects any own row that outranks the
        // shared one.
        return SubtitleTimingOutput{TRY(effectiveTiming(r.ctx, user.ID, *d, file, key))};
      });

  Register<SubtitleTimingPath, SubtitleTimingOutput>(
      api,
      {.method = "DELETE", .path = "/api/files/{id}/subtitles/{track}/timing", .operation_id = "deleteSubtitleTiming",
       .summary = "Remove the caller's own timing for a subtitle track: back to the one saved for everyone, else in "
                  "step",
       .description = "From apiLevel 35. The player's Reset. A timing an admin saved for everyone stays.",
       .tags = {"playback"}, .errors = {404}},
      [deps](httpd::Request& r, SubtitleTimingPath& in) -> core::Result<SubtitleTimingOutput> {
        auto user = TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        auto [key, file] = TRY(timingTrack(r.ctx, in.id, in.track, *d));
        // Only the caller's own row is removed, and the answer shows the shared timing, or 0, that
        // now applies.
        TRY(PlaybackAreaQueries(d->Queries).DeleteSubtitleTiming(r.ctx, file.ID, key, user.ID));
        return SubtitleTimingOutput{TRY(effectiveTiming(r.ctx, user.ID, *d, file, key))};
      });
}

}  // namespace pellucine::api
