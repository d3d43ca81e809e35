// Online subtitles for a person: searching the provider for a file, keeping
// a download as a track of its own and removing it again, and the one
// exact-file download a play gets by itself when the person opted in. The
// plays that may still get one are kept in memory by automaticSubtitlePlays,
// which runs each play's attempt once, on a thread of its own, for every
// caller of that play.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/operation.h"
#include "api/playback.h"
#include "auth/types.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/task_group.h"
#include "playback/profile.h"

namespace pellucine::api {

// The provider's form of a preferred language: "zh-cn", "zh-tw", "pt-br" and
// "pt-pt" as they are (lower-cased); otherwise the tag's base language, two
// letters where the language has them ("en-US" and "eng" give "en"), and
// "und" for text that is no language tag.
std::string providerSubtitleLanguage(std::string_view language);

// Whether a person may spend the server's downloads: an admin on a network
// that allows admin actions, or anyone unless "subtitles.downloads" is "admins".
bool maySpendSubtitleDownloads(const core::Context& ctx, const PlaybackDeps& deps, bool effective_admin);

struct AutomaticSubtitleResult {
  std::optional<playback::SubtitleTrack> track;
  std::string error;
};

// The signed-in person of a play and whether their request could act as an admin.
struct automaticSubtitleCaller {
  auth::User user;
  bool admin_allowed = false;  // the request's network allows admin actions
};

class automaticSubtitlePlays {
 public:
  static constexpr std::chrono::hours kPlayLife{12};
  static constexpr size_t kMaxPlays = 1024;
  static constexpr int kMaxAttempts = 4;
  static constexpr std::chrono::seconds kAttemptTime{90};

  // The attempt of one play, under a context of its own.
  using Attempt = std::function<AutomaticSubtitleResult(const core::Context&, const playback::Request&)>;

  // No clock: the system clock. Attempts also end when life does.
  explicit automaticSubtitlePlays(const core::Clock* clock = nullptr,
                                  const core::Context& life = core::Context::Background());
  // Ends running attempts and joins their threads.
  ~automaticSubtitlePlays();
  automaticSubtitlePlays(const automaticSubtitlePlays&) = delete;
  automaticSubtitlePlays& operator=(const automaticSubtitlePlays&) = delete;

  // Called after every start or continuation of a play by a signed-in person.
  void remember(const auth::User& user, int64_t file_id, const std::string& play_id, const playback::Request& req,
                bool eligible);
  // 409 "this play cannot cancel an automatic subtitle" unless the caller's
  // play is registered and younger than 12 hours.
  core::Status cancel(const auth::User& user, int64_t file_id, const std::string& play_id);
  // Runs the play's one attempt, or waits for the one under way; the
  // request's own error when ctx ends first (the attempt goes on).
  core::Result<AutomaticSubtitleResult> run(const core::Context& ctx, int64_t file_id, const std::string& play_id,
                                            const Attempt& attempt, const auth::User& user);
  // Whether the play is still registered, eligible and the caller's.
  bool stillOwned(const auth::User& user, int64_t file_id, const std::string& play_id);
  // Ends running attempts (shut-down) and waits for their threads.
  void Close();

  // Registered plays and attempts under way (for tests and diagnostics).
  size_t size() const;
  int running() const;

 private:
  struct automaticSubtitlePlay {
    auth::User user;
    int64_t fileID = 0;
    core::TimePoint at{};
    playback::Request request;
    bool eligible = false;
    bool begun = false;  // the done signal exists
    bool done = false;
    AutomaticSubtitleResult result;
  };

  static bool owns(const automaticSubtitlePlay& p, const auth::User& user, int64_t file_id);
  bool young(const automaticSubtitlePlay& p) const;
  AutomaticSubtitleResult result(const std::string& play_id, const std::shared_ptr<automaticSubtitlePlay>& play);

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::map<std::string, std::shared_ptr<automaticSubtitlePlay>> plays_;
  int running_ = 0;
  const core::Clock& now_;
  // Declared last: its threads use everything above and are joined first.
  core::TaskGroup attempts_;
};

// The attempt of one play: a track to load, a note why there is none, or
// an empty result; never an error.
AutomaticSubtitleResult automaticSubtitle(const core::Context& ctx, int64_t file_id, const std::string& play_id,
                                          const PlaybackDeps& deps, const automaticSubtitleCaller& caller,
                                          const playback::Request& req);
// The checks an attempt makes before and after it spends a download.
bool automaticSubtitleStillAllowed(const core::Context& ctx, int64_t file_id, const std::string& play_id,
                                   const std::string& searched_language, const std::string& audio_language,
                                   const PlaybackDeps& deps, const automaticSubtitleCaller& caller);

// POST /api/files/{id}/subtitles/automatic for a signed-in person whose
// request may (admin_allowed) or may not act as an admin.
core::Result<AutomaticSubtitleResult> automaticSubtitleOperation(const core::Context& ctx, const PlaybackDeps& deps,
                                                                 const auth::User& user, bool admin_allowed,
                                                                 int64_t file_id, const std::string& play_id,
                                                                 bool cancel);

// "/api/files/<file>/subtitles/<track>.vtt".
std::string subtitleTrackURL(int64_t file_id, const std::string& track_id);

// POST /api/files/{id}/subtitles/automatic.
void registerAutomaticSubtitle(API& api, std::shared_ptr<const PlaybackDeps> deps);
// The automatic operation, then search, download and delete of online subtitles.
void registerSubtitles(API& api, std::shared_ptr<const PlaybackDeps> deps);

}  // namespace pellucine::api
