// The playback endpoints' dependencies and the helpers the play, offline and
// live TV routes share: the playable-file check, the byte counting of media
// responses, and the delivery of library files and their subtitle tracks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/router.h"
#include "auth/types.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/wait_clock.h"
#include "db/domain.h"
#include "db/queries_catalogue.h"
#include "db/queries_file_item.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
#include "db/queries_settings.h"
#include "db/queries_subtitles.h"
#include "db/queries_title.h"
#include "db/queries_users.h"
#include "playback/profile.h"
#include "playback/quality.h"
#include "playback/subtitle_cache.h"
#include "probe/media_info.h"

namespace pellucine::activity {
class Tracker;
}
namespace pellucine::auth {
class Service;
}
namespace pellucine::events {
class Bus;
}
namespace pellucine::playback {
class KeyframeFinder;
class Manager;
class Session;
struct SessionPlan;
}
namespace pellucine::settings {
class Store;
}
namespace pellucine::subtitles {
class Service;
}
namespace pellucine::upload {
class Limiter;
}

namespace pellucine::api {

class API;
class automaticSubtitlePlays;  // api/subtitle_automatic.h
struct MarkerDeps;              // api/markers.h
struct WatchDeps;               // api/watch.h

// What the playback endpoints use of the activity tracker.
class PlayTracker {
 public:
  virtual ~PlayTracker() = default;
  // An error when an admin stopped the play (the text says so) or when it
  // runs for another user or file; none for a play it does not know.
  virtual core::Status CheckStream(const std::string& play_id, int64_t user_id, int64_t file_id) = 0;
  // Adds delivered bytes to the play; false once an admin has stopped it.
  virtual bool AddBytes(const std::string& play_id, int64_t n) = 0;
  // The play is paced by the server's remote upload limit of that generation.
  virtual void MarkServerPaced(const std::string& play_id, uint64_t generation) = 0;
};

// The activity tracker as the playback endpoints see it, for any tracker
// with CheckStream, AddBytes and MarkServerPaced.
template <class T>
class TrackerLink final : public PlayTracker {
 public:
  explicit TrackerLink(std::shared_ptr<T> t) : t_(std::move(t)) {}
  core::Status CheckStream(const std::string& play_id, int64_t user_id, int64_t file_id) override {
    return t_->CheckStream(play_id, user_id, file_id);
  }
  bool AddBytes(const std::string& play_id, int64_t n) override { return t_->AddBytes(play_id, n); }
  void MarkServerPaced(const std::string& play_id, uint64_t generation) override {
    t_->MarkServerPaced(play_id, generation);
  }

 private:
  std::shared_ptr<T> t_;
};

// A subtitle stored by the online subtitle search.
struct SubtitleDownload {
  int64_t ID = 0;
  std::string Path;
  std::string Language;
  std::string Release;
  int64_t HearingImpaired = 0;
  int64_t Forced = 0;
};

using PlaybackAreaQueries =
    db::Domains<db::CatalogueQueries, db::FileItemQueries, db::LibraryQueries, db::MediaFileQueries,
                db::SettingsQueries, db::SubtitleQueries, db::TitleQueries, db::UserQueries>;

// The playback endpoints' share of the API's dependencies. Every service
// but the queries may be absent.
struct PlaybackDeps {
  explicit PlaybackDeps(PlaybackAreaQueries q) : Queries(q) {}
  PlaybackAreaQueries Queries;
  // None: plays are neither counted nor stopped.
  std::shared_ptr<PlayTracker> Activity;
  // The remote upload limiter and whether a request's answer leaves the
  // home network; either none: no play is marked as paced by the server.
  std::shared_ptr<upload::Limiter> Upload;
  std::function<bool(const httpd::Request&)> RemoteUpload;
  // The subtitle conversion cache; none: every subtitle file answers 404.
  std::shared_ptr<playback::Subtitles> Subtitles;
  // Moves every cue of a subtitle text ms earlier; none: no shift.
  std::function<std::string(std::string_view text, std::string_view format, int64_t ms)> ShiftSubtitle;
  // The online subtitle store's download of a file by id; none: "d" tracks answer 404.
  std::function<core::Result<SubtitleDownload>(const core::Context&, int64_t file_id, int64_t id)> OnlineSubtitles;
  // The file's stored online downloads, oldest first; none: a file has none.
  std::function<std::vector<SubtitleDownload>(const core::Context&, int64_t file_id)> OnlineSubtitleList;
  // Where a person's preference changes are announced; none: not announced.
  std::shared_ptr<events::Bus> Bus;
  // Warnings of work that never fails a request (a play without its timings).
  core::Logger Log;

  // Plans, online subtitles and automatic subtitle downloads.
  // The transcoder's capabilities, waiting for the first detection; none: plan with empty ones.
  std::function<playback::Capabilities(const core::Context&)> Capabilities;
  // The online subtitle service; none: online subtitles are not available.
  std::shared_ptr<subtitles::Service> OnlineSubtitleService;
  // The activity tracker's check that a play runs for that user and file;
  // none: no play counts as active.
  std::function<core::Status(const std::string& play_id, int64_t user_id, int64_t file_id)> Known;
  // The accounts service's look-up of an active sign-in by its public id;
  // none: a play's sign-in is not checked again.
  std::function<core::Result<auth::User>(const core::Context&, const std::string& sign_in_id)> ValidateSignIn;
  // The settings "subtitles.downloads" is read from; none: everyone may download.
  std::shared_ptr<const settings::Store> Settings;
  // The plays that may still get an automatic subtitle; New makes one when none is given.
  std::shared_ptr<automaticSubtitlePlays> AutomaticSubtitles;

  // Starting playback, its sessions and the local status.
  // The playback engine; none: HLS decisions and the capabilities answer 503.
  std::shared_ptr<playback::Manager> Engine;
  // The activity tracker itself; none: plays are neither begun nor continued.
  std::shared_ptr<activity::Tracker> Plays;
  // The watch claim and resume point; none: a play starts without them.
  std::shared_ptr<const WatchDeps> Watch;
  // The skip segments and next episode; none: decisions carry no markers.
  std::shared_ptr<const MarkerDeps> Markers;
  // Media tokens for the decision and the local status's user count; none: neither.
  std::shared_ptr<auth::Service> Accounts;
  // A keyframe finder for a file (with its start offset in µs when known);
  // none: sessions that copy the video start where they were asked to.
  std::function<std::shared_ptr<playback::KeyframeFinder>(const std::string& path, std::optional<int64_t> start_us)>
      Keyframes;
  // The server's version, for the local status.
  std::string Version;
  // How the waits of session delivery are timed; none: the system's clock.
  const core::WaitClock* Clock = nullptr;
  std::chrono::milliseconds SegmentWait{20000};
  std::chrono::milliseconds SegmentPoll{100};
};

// ---------------------------------------------------------------- playable files

struct PlayableFile {
  probe::MediaInfo Info;
  db::MediaFile File;
  db::Library Library;  // Path: the library folder that holds the file
};

// The checks every operation on one library file makes first, in order:
// 404 "file not found", 409 "file is missing from disk", the library's and
// its folders' errors, 403 "file is outside its library", 422 "file has not
// been probed yet" and "stored probe data is unreadable".
core::Result<PlayableFile> playableFile(const core::Context& ctx, int64_t file_id, const PlaybackDeps& deps);

// The library with Path set to the folder of the library that holds path.
core::Result<db::Library> libraryAt(const core::Context& ctx, db::LibraryQueries q, const std::string& path,
                                    db::Library lib);

// Tells the tracker that a play sent out of the home network is paced by
// the enforced remote upload limit.
void markServerPaced(const httpd::Request& r, const std::string& play_id, const PlaybackDeps& deps);

// ---------------------------------------------------------------- counting delivered bytes

// Every write and copy after a refusal fails with this.
inline constexpr core::Code kErrPlayStopped{"play stopped"};

// A range of an open file still to be copied; remaining is exact whenever
// a copy returns.
struct FileRange {
  int fd = -1;
  int64_t offset = 0;
  int64_t remaining = 0;
};

// Counts the body bytes of a response and reports them to add in batches;
// once add says no, the next write or copy piece fails with "play stopped".
class countingWriter : public httpd::WrappedWriter {
 public:
  static constexpr int64_t kBatch = 262144;
  static constexpr int64_t kCopyChunk = 4194304;

  countingWriter(httpd::ResponseWriter& w, std::function<bool(int64_t)> add)
      : WrappedWriter(w), add_(std::move(add)) {}

  core::Result<size_t> Write(std::string_view data) override;
  // The kernel copy of the wrapped writer, in pieces of at most kCopyChunk.
  core::Result<bool> SendFile(int fd, int64_t offset, int64_t n) override;
  // The copy behind SendFile; false when the wrapped writer has no kernel
  // copy for this answer and nothing was sent.
  core::Result<bool> copyRange(FileRange& range);
  // Hands what is pending to add.
  void flush();
  bool stopped() const { return stopped_; }

 private:
  void count(int64_t n);

  std::function<bool(int64_t)> add_;
  int64_t pending_ = 0;
  bool stopped_ = false;
};

// The writer to answer through, and the flush the caller runs once after
// the answer, whatever the outcome.
struct CountedWriter {
  httpd::ResponseWriter& writer;
  std::function<void()> flush;
  std::unique_ptr<countingWriter> owned;
};

// Counts into the tracker's play; without a tracker or a play id, w itself
// and a flush that does nothing.
CountedWriter countBytes(httpd::ResponseWriter& w, const std::string& play_id, PlayTracker* tracker);

// ---------------------------------------------------------------- file stream and subtitle files

// GET and HEAD /api/files/{id}/stream.
void streamFile(httpd::ResponseWriter& w, httpd::Request& r, const PlaybackDeps& deps);
// GET /api/files/{id}/subtitles/{track}.
void serveSubtitle(httpd::ResponseWriter& w, httpd::Request& r, const PlaybackDeps& deps);
// Writes the whole answer for a subtitle track name ("s3.vtt", "x0.ass",
// "d12.vtt") of a file known to exist and to be present.
void writeSubtitle(httpd::ResponseWriter& w, httpd::Request& r, const std::string& track, const PlaybackDeps& deps,
                   const db::MediaFile& file);
// Queues the conversions the decision's embedded text tracks will need.
void prepareSubtitles(const PlaybackDeps& deps, const db::MediaFile& file, const playback::Decision& decision);
// A stored online download as a decision's subtitle track.
playback::SubtitleTrack downloadedTrack(int64_t id, const std::string& language, const std::string& release,
                                        int64_t hearing_impaired, int64_t forced);

// ---------------------------------------------------------------- starting playback

// What a player asks for: the file and its request.
struct PlaybackStart {
  int64_t ID = 0;
  playback::Request Body;
};

// The decision for the file, with the session it plays from started, the
// watch claimed and the play recorded. in.Body ends as the request the
// decision was made with.
core::Result<playback::Decision> startFilePlayback(httpd::Request& r, PlaybackStart& in, const PlaybackDeps& deps);
// The decision with a media token for the caller's sign-in session, when
// it signed in with one; without (logged) when none can be made.
void withMediaToken(httpd::Request& r, playback::Decision& d, const PlaybackDeps& deps);
// What a session of the decision is started with.
playback::SessionPlan sessionSpec(int64_t user_id, int64_t max_bitrate, const std::vector<playback::Sidecar>& sidecars,
                                  const db::MediaFile& file, const playback::Decision& d);
// The step an automatic-quality play starts at, and why.
std::pair<playback::Step, std::string> autoStep(const httpd::Request& r, const PlaybackStart& in,
                                                const probe::MediaInfo& info, const PlaybackDeps& deps,
                                                const db::MediaFile& file);
// A failed session start as the player is told it.
core::Error startError(const core::Error& err);
// The bits per second a remote play of the decision is reserved.
int64_t uploadDemand(const playback::Decision& d, const probe::MediaInfo& info);

// ---------------------------------------------------------------- session delivery

// Whether the caller is the signed-in person who started the session.
bool ownsSession(const httpd::Request& r, const playback::Session& s);
// Every URI of the playlist with access_token=token added.
std::string tokenizePlaylist(std::string_view playlist, std::string_view token);
// Serves a file of a session folder that its writer may still rename or
// prune; whether it went out to its last byte (a range that runs to the
// end and went out whole counts).
bool serveShared(httpd::ResponseWriter& w, const httpd::Request& r, const std::string& path);
// GET /api/playback/{session}/{name}.
void serveSegment(httpd::ResponseWriter& w, httpd::Request& r, const PlaybackDeps& deps);
// GET /api/playback/local: what plays now, for a program on this computer.
void localStatus(httpd::ResponseWriter& w, httpd::Request& r, const PlaybackDeps& deps);

// Every playback operation and route: starting, the capabilities, the local
// status, stopping, the file stream, subtitle files and session files.
void registerPlayback(API& api, std::shared_ptr<const PlaybackDeps> deps);
// The file stream and subtitle file routes.
void registerFileDelivery(Router& router, std::shared_ptr<const PlaybackDeps> deps);

}  // namespace pellucine::api
