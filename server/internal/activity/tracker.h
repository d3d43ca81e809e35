// The activity tracker: every play running now, its time credits, byte counts
// and events, and the play store behind it (one row per play, resumed plays
// grouped, daily and monthly roll-ups).
//
// Lock order: userMu_ before mu_. Database statements, events, the end hook
// and calls into the playback engine run outside mu_; the engine may
// therefore never call back into the tracker while holding its own lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "activity/device.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/wait_clock.h"
#include "netguard/networks.h"

namespace date {
class time_zone;
}
namespace pellucine::db {
class DB;
class DBTX;
}  // namespace pellucine::db
namespace pellucine::events {
class Bus;
}

namespace pellucine::activity {

// The play id is not running for that user and file.
inline constexpr core::Code kErrNoSuchPlay{"no such play"};
// A new stream names a negotiated generation that is not the pending one.
inline constexpr core::Code kErrStaleSwitch{"quality switch generation is stale"};
// The code every TerminatedError carries, so callers can test for it.
inline constexpr core::Code kErrTerminated{"this play was stopped by the server's admin"};

// The play was stopped by an admin, or its account was deleted, within the
// last hour. Carried as the payload of an error of code kErrTerminated.
struct TerminatedError {
  std::string Message;
  // "this play was stopped by the server's admin", then ": " and the message
  // when there is one.
  std::string Text() const;
};
core::Error Terminated(std::string message);

// The activity settings.
struct Config {
  core::Duration MinPlay = std::chrono::seconds(120);
  bool Group = true;
  bool Household = false;
  int64_t RetentionDays = 0;
  bool TrimStats = false;
};

// A summary of a file or of what is sent; every key is left out when empty or 0.
struct MediaInfo {
  std::string Container;
  std::string VideoCodec;
  int64_t Width = 0;
  int64_t Height = 0;
  std::string HDR;
  int64_t Bitrate = 0;
  std::string AudioCodec;
  int64_t AudioChannels = 0;
  std::string AudioLanguage;
  std::string Subtitle;
  std::string VideoDecision;
  std::string AudioDecision;
  std::string SubtitleMode;
};
void to_json(nlohmann::ordered_json& j, const MediaInfo& m);
void from_json(const nlohmann::json& j, MediaInfo& m);

// What a play plays.
struct Item {
  std::string Type;  // "movie", "episode" or "file"
  int64_t ItemID = 0;  // never serialised
  std::optional<int64_t> MovieID;
  std::optional<int64_t> ShowID;
  std::optional<int64_t> EpisodeID;
  std::optional<int64_t> LibraryID;
  std::string Title;
  std::string ShowTitle;
  std::optional<int64_t> SeasonNumber;
  std::optional<int64_t> EpisodeNumber;
  std::optional<int64_t> Year;
  std::string PosterPath;
  std::string ArtPath;
};
void to_json(nlohmann::ordered_json& j, const Item& i);

// A family of renditions the player picks among.
struct AdaptiveRendition {
  std::string SessionID;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t Bitrate = 0;
};
struct AdaptiveStream {
  std::vector<AdaptiveRendition> Renditions;
  bool Accepts(int64_t height, int64_t bitrate) const;
};

// How a play is streamed. Output is what is sent (its own name cannot be the
// record's).
struct Stream {
  std::string Mode;  // "direct", "remux", "audio" or "transcode"
  std::vector<std::string> Reasons;
  MediaInfo Source;
  MediaInfo Output;
  std::string Encoder;
  std::string Quality;
  std::string Step;
  // Never serialised.
  std::string StepReason;
  std::string SessionID;
  std::shared_ptr<const AdaptiveStream> Adaptive;
  bool AutoRecovery = false;
  int64_t OriginalBps = 0;
};
// {"mode", "reasons", "source", "stream", "encoder", "quality", "step"}.
void to_json(nlohmann::ordered_json& j, const Stream& s);

// What the player is told: "stop" (an admin stop or an account deletion)
// or "quality".
struct Directive {
  std::string Action;
  std::string Message;
  std::string Quality;
  int64_t Generation = 0;
};
void to_json(nlohmann::ordered_json& j, const Directive& d);

struct AutoSwitch {
  core::TimePoint At{};
  std::string From;
  std::string To;
  std::string Reason;
  bool Server = false;
  int64_t Generation = 0;
  std::string Outcome;
};
void to_json(nlohmann::ordered_json& j, const AutoSwitch& s);

// Automatic quality as shown and stored.
struct PlayAuto {
  bool On = false;
  std::string Step;
  bool Floor = false;
  std::vector<AutoSwitch> Switches;
};
void to_json(nlohmann::ordered_json& j, const PlayAuto& a);
struct LiveAuto : PlayAuto {
  int64_t Estimate = 0;
};
void to_json(nlohmann::ordered_json& j, const LiveAuto& a);

// What Begin takes.
struct PlayStart {
  std::string ID;  // empty: a new one
  int64_t UserID = 0;
  std::string UserName;
  bool RecordHistory = true;
  activity::Device Device;
  netguard::Addr IP;  // the invalid address: none
  int64_t FileID = 0;
  activity::Item Item;
  int64_t DurationMs = 0;
  int64_t WatchedAtMs = 0;
  int64_t PositionMs = 0;
  activity::Stream Stream;
  std::string PreviousPlayID;
};

// One progress report of a player.
struct Beat {
  int64_t RenditionHeight = 0;
  int64_t RenditionBitrate = 0;
  int64_t PositionMs = 0;
  std::string State = "playing";  // "playing", "paused", "buffering", "stopped" or "closed"
  int64_t BufferedMs = 0;
  int64_t ThroughputBps = 0;
  int64_t Stalls = -1;
  int64_t StallMs = 0;
  int64_t StartupMs = 0;
  std::optional<int64_t> ThroughputAgeMs;
  int64_t SwitchGeneration = 0;
  int64_t SwitchFailedGeneration = 0;
};

struct UserRef {
  int64_t ID = 0;
  std::string Name;
};

// What an engine session has done, for the now-playing view.
struct Transcode {
  double Speed = 0;
  int64_t PositionMs = 0;
  std::shared_ptr<const nlohmann::ordered_json> Preparation;  // absent: left out
};

struct LivePlay {
  std::string ID;
  UserRef User;
  activity::Device Device;
  std::string IP;
  std::string Network;
  std::string State;
  core::TimePoint StartedAt{};
  core::TimePoint LastSeenAt{};
  int64_t PositionMs = 0;
  int64_t BufferedMs = 0;
  int64_t DurationMs = 0;
  int64_t PlayedMs = 0;
  int64_t PausedMs = 0;
  int64_t FileID = 0;
  activity::Item Item;
  activity::Stream Stream;
  int64_t BytesSent = 0;
  int64_t Bandwidth = 0;
  bool ServerPaced = false;
  uint64_t UploadGeneration = 0;
  std::optional<activity::Transcode> Transcode;
  int64_t Throughput = 0;
  int64_t Stalls = 0;
  int64_t StallMs = 0;
  int64_t StartupMs = 0;
  LiveAuto Auto;
};
void to_json(nlohmann::ordered_json& j, const LivePlay& p);

struct Bandwidths {
  int64_t Local = 0;
  int64_t Tailnet = 0;
  int64_t Remote = 0;
};
struct Summary {
  int64_t Streams = 0;
  int64_t Direct = 0;
  int64_t Remux = 0;
  int64_t Audio = 0;
  int64_t Transcode = 0;
  Bandwidths Bandwidth;
};
void to_json(nlohmann::ordered_json& j, const Summary& s);

// What the tracker sees of a playback engine session.
struct SessionInfo {
  double Speed = 0;        // transcoder speed as a multiple of real time, 0 before it reports
  int64_t PositionMs = 0;  // file position encoded up to
  std::shared_ptr<const nlohmann::ordered_json> Preparation;
};

// The playback engine as the tracker reaches it.
class Sessions {
 public:
  virtual ~Sessions() = default;
  virtual std::optional<SessionInfo> Get(const std::string& session_id) = 0;
  virtual void ReleasePlay(const std::string& play_id, int64_t user_id) = 0;
  virtual void Stop(const std::string& session_id) = 0;
  virtual void StopPlay(const std::string& play_id, int64_t user_id) = 0;
};

using EndHook = std::function<void(const std::string& play_id)>;
using UpgradeReadyFunc = std::function<bool(const std::string& play_id, bool remote, int64_t need_bps)>;

// 16 lowercase hex digits from 8 random bytes.
core::Result<std::string> NewPlayID();

class Tracker {
 public:
  static constexpr auto kPlayingCap = std::chrono::seconds(20);
  static constexpr auto kIdleCap = std::chrono::seconds(60);
  static constexpr auto kWriteEvery = std::chrono::seconds(30);
  static constexpr auto kPublishEvery = std::chrono::seconds(5);
  static constexpr auto kReapEvery = std::chrono::seconds(15);
  static constexpr auto kSilence = std::chrono::seconds(120);
  static constexpr auto kTrimEvery = std::chrono::hours(6);
  static constexpr auto kNoteLife = std::chrono::hours(1);
  static constexpr auto kPacedFor = std::chrono::seconds(35);
  static constexpr int64_t kGroupToleranceMs = 30000;

  // db, bus, sessions, on_end and upgrade_ready may be absent; an absent
  // logger, zone or clock takes the process logger, the machine's zone and
  // the wall clock.
  Tracker(db::DB* db, std::shared_ptr<events::Bus> bus, std::optional<core::Logger> log,
          std::shared_ptr<activity::Sessions> sessions, const date::time_zone* loc, const core::WaitClock* clock,
          EndHook on_end, UpgradeReadyFunc upgrade_ready, activity::Config cfg);
  ~Tracker();
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  activity::Config Config() const;
  void SetConfig(const activity::Config& cfg);
  // Raised whenever plays or the settings change.
  uint64_t Version() const { return version_.load(); }

  core::Result<std::string> Begin(const core::Context& ctx, PlayStart start);
  core::Status ContinueWithSwitch(const core::Context& ctx, const std::string& play_id, int64_t user_id,
                                  int64_t file_id, int64_t duration_ms, int64_t watched_at_ms,
                                  activity::Stream stream, int64_t generation);
  core::Result<std::optional<Directive>> Heartbeat(const core::Context& ctx, const std::string& play_id,
                                                   int64_t user_id, int64_t file_id, const Beat& beat);
  struct WatchMark {
    int64_t WatchedAtMs = 0;
    int64_t DurationMs = 0;
  };
  std::optional<WatchMark> WatchedAt(const std::string& play_id, int64_t user_id, int64_t file_id) const;
  core::Status Known(const std::string& play_id, int64_t user_id, int64_t file_id) const;

  // Where a play in automatic quality stands, for a new request of it: its
  // step and why (empty: none known), and the throughput measured for it.
  struct AutoHint {
    std::string Step;
    std::string Reason;
    int64_t MeasuredBps = 0;
    int64_t ProvenBps = 0;
  };
  // Whether a request may carry out the quality switch of that generation.
  // Without negotiated recovery no switch is ever pending: only generation 0.
  bool ValidateSwitch(const std::string& play_id, int64_t user_id, int64_t file_id, uint64_t generation) const;
  // Without negotiated recovery and throughput records: no step, no figures.
  AutoHint AutoHintForSwitch(const std::string& play_id, int64_t user_id, int64_t file_id,
                             const std::string& device_key, uint64_t generation, const netguard::Addr& addr) const;
  core::Status CheckStream(const std::string& play_id, int64_t user_id, int64_t file_id) const;
  void ForgetUser(int64_t user_id);
  bool AddBytes(const std::string& play_id, int64_t bytes);
  void MarkServerPaced(const std::string& play_id, uint64_t generation);
  core::Status Terminate(const core::Context& ctx, const std::string& play_id, const std::string& message);
  void Run(const core::Context& ctx);
  int Playing() const;
  std::pair<std::vector<LivePlay>, activity::Summary> Live(int64_t viewer_id, bool is_admin) const;

  // The play store.
  core::Status Recover(const core::Context& ctx);
  core::Result<int64_t> Delete(const core::Context& ctx, const std::vector<int64_t>& play_ids,
                               const std::vector<int64_t>& group_ids);
  core::Result<int64_t> Trim(const core::Context& ctx);
  core::Result<int64_t> CountOlderThan(const core::Context& ctx, int64_t days);
  core::Result<int64_t> CountLibraryPlays(const core::Context& ctx, int64_t library_id);

  // A play's local day ("YYYY-MM-DD"), hour and weekday (0 is Sunday) in the
  // tracker's zone.
  struct LocalTime {
    std::string Day;
    int Hour = 0;
    int Weekday = 0;
  };
  LocalTime localTime(core::TimePoint t) const;
  // The local day `days` calendar days before today.
  std::string trimCutoff(int64_t days) const;

 private:
  struct live;
  struct termination {
    std::string message;
    core::TimePoint at{};
  };
  // A running play's row as written.
  struct rowValues {
    int64_t row = 0;
    std::string state;
    core::TimePoint lastSeen{};
    int64_t playedMs = 0, pausedMs = 0, bufferingMs = 0, startPos = 0, pos = 0, maxPos = 0, durationMs = 0;
    bool completed = false;
    activity::Stream stream;
    int64_t bytes = 0;
    std::string autoText;
  };
  struct ended {
    std::unique_ptr<live> play;
    std::string reason;
    core::TimePoint at{};
    std::string message;
  };

  static rowValues values(const live& p);
  void end(ended e);
  std::vector<ended> reapLocked(core::TimePoint t);
  void reap();
  void trimLogged(const core::Context& ctx);
  double transcodeSpeed(const std::string& play_id);

  core::Result<std::pair<int64_t, int64_t>> insert(const core::Context& ctx, const live& p);
  void write(const core::Context& ctx, const rowValues& v);
  core::Status finishRow(const core::Context& ctx, int64_t row, const rowValues* final_values, core::TimePoint at,
                         const std::string& reason);
  activity::Stream lastStream(const core::Context& ctx, const std::string& public_id, int64_t user_id);

  db::DB* db_;
  std::shared_ptr<events::Bus> bus_;
  core::Logger log_;
  std::shared_ptr<activity::Sessions> sessions_;
  const date::time_zone* loc_;
  const core::WaitClock* clock_;
  EndHook onEnd_;
  UpgradeReadyFunc upgradeReady_;

  mutable std::shared_mutex userMu_;
  mutable std::mutex mu_;
  activity::Config cfg_;
  std::unordered_map<std::string, std::unique_ptr<live>> plays_;
  std::unordered_map<std::string, termination> terminated_;
  std::atomic<uint64_t> version_{0};
};

// The text stored for a JSON value: "null" when it cannot be encoded.
std::string jsonText(const nlohmann::ordered_json& v);

}  // namespace pellucine::activity
