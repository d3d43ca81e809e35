// The server's configuration, built once at start-up from built-in defaults,
// the data directory named in the environment, an optional YAML file and
// PELLUCINE_ environment variables, then checked. Read-only afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "netguard/networks.h"

namespace pellucine::config {

using core::Duration;

// Built-in addresses. The Cast defaults name the Cast platform's public
// default media receiver; an owner with a receiver of their own sets
// cast.app_id and cast.receiver_origins.
inline constexpr std::string_view kDefaultCastAppID = "CC1AD845";
inline constexpr std::string_view kDefaultCastReceiverOrigin = "https://www.gstatic.com";
inline constexpr std::string_view kExampleCastURL = "https://media.example.com";
inline constexpr std::string_view kDefaultUpdatesURL = "https://releases.pellucine.invalid/releases.json";

struct LogConfig {
  std::string Level;   // debug, info, warn, error, optionally with an offset
  std::string Format;  // "text" or "json"
};

// Folders that seed a movie and a TV library at start-up.
struct LibrariesConfig {
  std::string Movies;
  std::string TV;
};

struct TMDBConfig {
  std::string APIKey;
  std::string BaseURL;       // empty: the client's built-in API address
  std::string ImageBaseURL;  // empty: the built-in image address
};

struct OpenSubtitlesConfig {
  std::string APIKey;
  std::string BaseURL;  // empty: the client's built-in API address
};

struct TranscodeConfig {
  bool AdaptiveHLS = false;
  std::string Dir;      // empty: <data dir>/transcode
  std::string HWAccel;  // auto, software, videotoolbox, nvenc, qsv, vaapi or amf
  std::optional<int64_t> HWDevice;  // absent or -1: the backend's default device
  Duration IdleTimeout{0};
  int64_t MaxSessions = 0;
  int64_t MaxDownloadSessions = 0;
  int64_t MaxCacheBytes = 0;
  int64_t MaxSessionBytes = 0;
  int64_t MinFreeBytes = 0;
  Duration EventAhead{0};
  Duration EventKeepBehind{0};
};

struct ScanConfig {
  Duration Interval{0};
  Duration StableFor{0};
  int64_t Workers = 0;
  bool DetectSegments = false;
};

struct FFmpegConfig {
  std::string FFmpeg;
  std::string FFprobe;
};

struct ChallengeConfig {
  std::string SiteKey;
  std::string SecretKey;
  bool Disabled = false;
};

struct PasskeysConfig {
  bool Disabled = false;
};

// The sign-in check that the configuration fixes.
struct ChallengeChoice {
  std::string Provider;  // "turnstile", "recaptcha" or empty
  std::string SiteKey;
  std::string SecretKey;
};

struct AuthConfig {
  Duration SessionTTL{0};
  bool SecureCookies = false;
  Duration DeviceSessionTTL{0};
  ChallengeConfig Turnstile;
  ChallengeConfig Recaptcha;
  PasskeysConfig Passkeys;

  // Turnstile when its site key is set, else reCAPTCHA when its site key is
  // set, else nothing (the stored settings decide).
  ChallengeChoice Challenge() const;
  bool ChallengeDisabled() const { return Turnstile.Disabled || Recaptcha.Disabled; }
};

struct NetworkConfig {
  int64_t RemoteUploadBps = 0;  // bits per second
  bool EnforceUpload = false;
  std::vector<std::string> TrustedProxies;
  std::vector<std::string> AdminNetworks;
  std::optional<bool> RemoteAdmin;
  bool Discovery = false;
  // Derived when loading.
  std::vector<netguard::Prefix> TrustedProxyPrefixes;
  std::vector<netguard::Prefix> AdminPrefixes;
  std::vector<netguard::Prefix> AdminExcluded;
};

struct CastConfig {
  bool Enabled = false;
  std::string AppID;
  std::string URL;
  std::vector<std::string> ReceiverOrigins;
};

struct LiveTVConfig {
  bool ShareSources = false;
};

struct UpdatesConfig {
  bool Enabled = false;
  std::string URL;
  std::string Install;  // install kind, from PELLUCINE_INSTALL only
  std::string Host;     // host system, from HOST_OS only
};

struct ListsConfig {
  bool Enabled = false;
};

struct Config {
  std::string File;  // absolute path of the configuration file, whether or not it exists
  std::string DataDir;
  std::string Host;
  int64_t Port = 0;
  LogConfig Log;
  LibrariesConfig Libraries;
  TMDBConfig TMDB;
  OpenSubtitlesConfig OpenSubtitles;
  TranscodeConfig Transcode;
  ScanConfig Scan;
  FFmpegConfig FFmpeg;
  AuthConfig Auth;
  NetworkConfig Network;
  CastConfig Cast;
  LiveTVConfig LiveTV;
  UpdatesConfig Updates;
  ListsConfig Lists;

  // The database file: <data dir>/pellucine.db.
  std::string DBPath() const;
};

// The built-in defaults.
Config Default();

// Looks up one environment variable; nullopt when it is not set (a variable
// set to the empty text is set).
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
EnvLookup ProcessEnv();
// A fixed environment, for tests and tools.
EnvLookup MapEnv(std::map<std::string, std::string> vars);

// Builds the configuration: defaults, PELLUCINE_DATA_DIR, the YAML file
// (PELLUCINE_CONFIG or <data dir>/config.yaml), the environment overrides,
// then the checks. Any failure is one error naming what is wrong.
core::Result<Config> Load(const EnvLookup& env);
core::Result<Config> Load();

// The path to start a media tool by: the program of that name beside the
// running executable when there is an executable file there, else the name
// itself (found on the program path when started). Names holding "/" are
// returned unchanged.
std::string ResolveTool(std::string_view name);
// ResolveTool for an executable at the given path (empty: none known).
std::string ResolveToolBeside(std::string_view name, std::string_view executable);

}  // namespace pellucine::config
