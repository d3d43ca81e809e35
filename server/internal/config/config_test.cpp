/*
 * Tests for configuration loading and tool resolution, driven only through Load, Default,
 * AuthConfig and ResolveToolBeside/ResolveTool. Each load test builds a Fixture, which writes an
 * optional config.yaml into a fresh temp dir and points PELLUCINE_DATA_DIR at it. Load then runs
 * against a fixed MapEnv map rather than the process environment, so no case sees another's
 * variables. Cases cover the layering of defaults, data directory, file and environment, how
 * values are normalised, and the exact text of parse and check errors. The ResolveTool cases set
 * permission bits on files beside a fake executable.
 */
#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace pellucine::config {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

// The expected defaults depend on the working directory, since the default data directory ./data
// is made absolute against it; tests compare against this instead of a fixed path.
std::string Cwd() { return std::filesystem::current_path().string(); }

// Loads with a data directory in a temp dir holding the given config.yaml
// (none when yaml is nullopt) and the given extra variables.
struct Fixture {
  // Each Fixture has its own data directory, so a file written for one case never reaches another.
  TempDir dir;
  // Load sees only the variables in this map; tests add entries after construction, and those
  // still count because Load reads the map at call time.
  std::map<std::string, std::string> env;

  // With yaml absent no file is written, so Load keeps the defaults; an empty string still writes
  // an empty file, which is what the Checks table uses for environment-only rows.
  explicit Fixture(std::optional<std::string> yaml = std::nullopt) {
    if (yaml) dir.WriteFile("config.yaml", *yaml);
    env["PELLUCINE_DATA_DIR"] = dir.path().string();
  }
  // The path Load should report in Config::File and in read or parse errors when PELLUCINE_CONFIG
  // is not set.
  std::string ConfigPath() const { return (dir.path() / "config.yaml").string(); }
  // Builds a fresh MapEnv from the current map on every call, so variables added after the
  // constructor are included.
  core::Result<Config> Load() const { return config::Load(MapEnv(env)); }
};

// Gives comparable text for any result: the error message, or a marker when loading succeeded, so
// an EXPECT_EQ on an expected error fails readably instead of reading an absent error.
std::string ErrorOf(const core::Result<Config>& r) { return r ? std::string("(no error)") : r.error().message(); }

// With an empty environment nothing points at a temp dir, so this reads ./data under the working
// directory and relies on no config.yaml being there.
TEST(LoadTest, DefaultsWithoutFileOrVariables) {
  auto c = Load(MapEnv({}));
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->DataDir, Cwd() + "/data");
  EXPECT_EQ(c->Transcode.Dir, Cwd() + "/data/transcode");
  EXPECT_EQ(c->File, Cwd() + "/data/config.yaml");
  EXPECT_EQ(c->DBPath(), Cwd() + "/data/pellucine.db");
  EXPECT_EQ(c->Port, 27587);
  EXPECT_EQ(c->Host, "");
  EXPECT_EQ(c->Log.Level, "info");
  EXPECT_EQ(c->Log.Format, "text");
  EXPECT_EQ(c->Transcode.HWAccel, "auto");
  EXPECT_FALSE(c->Transcode.HWDevice.has_value());
  EXPECT_EQ(c->Transcode.IdleTimeout, 60s);
  EXPECT_EQ(c->Transcode.MaxCacheBytes, 4294967296);
  EXPECT_EQ(c->Transcode.MaxSessionBytes, 536870912);
  EXPECT_EQ(c->Transcode.MinFreeBytes, 1073741824);
  EXPECT_EQ(c->Transcode.EventAhead, 32s);
  EXPECT_EQ(c->Scan.Interval, 15min);
  EXPECT_EQ(c->Scan.Workers, 4);
  EXPECT_TRUE(c->Scan.DetectSegments);
  EXPECT_EQ(c->Auth.SessionTTL, 720h);
  EXPECT_EQ(c->Auth.DeviceSessionTTL, 8760h);
  EXPECT_EQ(c->Network.AdminNetworks, std::vector<std::string>{"local"});
  EXPECT_EQ(c->Network.AdminPrefixes, netguard::LocalRanges());
  EXPECT_TRUE(c->Network.TrustedProxyPrefixes.empty());
  EXPECT_FALSE(c->Network.RemoteAdmin.has_value());
  EXPECT_TRUE(c->Network.Discovery);
  EXPECT_TRUE(c->Cast.Enabled);
  // Only the sizes of the Cast defaults are checked, so the test does not restate the built-in
  // values.
  EXPECT_EQ(c->Cast.AppID.size(), 8u);
  EXPECT_EQ(c->Cast.ReceiverOrigins.size(), 1u);
  EXPECT_TRUE(c->Updates.Enabled);
  EXPECT_TRUE(c->Updates.URL.ends_with("/releases.json"));
  EXPECT_TRUE(c->Lists.Enabled);
  EXPECT_EQ(c->FFmpeg.FFmpeg, "ffmpeg");  // nothing of that name beside the test binary
  EXPECT_EQ(c->FFmpeg.FFprobe, "ffprobe");
}

// Default must build its vectors anew on each call; if copies shared list storage, editing one
// Config here would change what the next Default and every later Load start from.
TEST(LoadTest, DefaultListsAreFreshEachCall) {
  Config a = Default();
  a.Network.AdminNetworks.push_back("any");
  a.Cast.ReceiverOrigins.clear();
  Config b = Default();
  EXPECT_EQ(b.Network.AdminNetworks, std::vector<std::string>{"local"});
  EXPECT_EQ(b.Cast.ReceiverOrigins.size(), 1u);
}

// An empty PELLUCINE_DATA_DIR counts as set: the file search still falls back to ./data, yet the
// empty value replaces DataDir, which then resolves to the working directory itself.
TEST(LoadTest, EmptyDataDirVariable) {
  auto c = Load(MapEnv({{"PELLUCINE_DATA_DIR", ""}}));
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->File, Cwd() + "/data/config.yaml");  // looked for under ./data
  EXPECT_EQ(c->DataDir, Cwd());                     // but the empty value still overrides
}

// The file is found through the variable before it is read, so a data_dir key inside it cannot
// move DataDir; the port taken from the same file shows that the file was read.
TEST(LoadTest, DataDirVariableWinsOverTheFile) {
  Fixture f("data_dir: /somewhere/else\nport: 8100\n");
  auto c = f.Load();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->Port, 8100);  // the file was read from the variable's folder
  EXPECT_EQ(c->DataDir, f.dir.path().string());
  EXPECT_EQ(c->File, f.ConfigPath());
}

// PELLUCINE_CONFIG replaces <data dir>/config.yaml as the file to read, and File reports that
// path.
TEST(LoadTest, ConfigVariableNamesTheFile) {
  Fixture f;
  auto other = f.dir.WriteFile("elsewhere/my.yaml", "host: 127.0.0.1\n");
  f.env["PELLUCINE_CONFIG"] = other.string();
  auto c = f.Load();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->Host, "127.0.0.1");
  EXPECT_EQ(c->File, other.string());
}

// Each row adds one source: defaults alone, then the file, then environment over file, then
// environment over defaults. For example, "env over file" sets port 8000 in YAML and 9000 in
// PELLUCINE_PORT, and expects 9000. A leading plus in "+8080" is accepted, unlike spaces or hex.
TEST(LoadTest, Precedence) {
  struct Case {
    std::string name;
    std::optional<std::string> yaml;
    std::map<std::string, std::string> env;
    int64_t port;
    std::string level;
    core::Duration interval;
  } cases[] = {
      {"defaults", std::nullopt, {}, 27587, "info", 15min},
      {"file", "port: 8000\nlog: {level: debug}\nscan:\n  interval: 30m\n", {}, 8000, "debug", 30min},
      {"env over file",
       "port: 8000\nlog: {level: debug}\nscan:\n  interval: 30m\n",
       {{"PELLUCINE_PORT", "9000"}, {"PELLUCINE_LOG_LEVEL", "warn"}, {"PELLUCINE_SCAN_INTERVAL", "1h30m"}},
       9000,
       "warn",
       90min},
      {"env over defaults", std::nullopt, {{"PELLUCINE_PORT", "+8080"}}, 8080, "info", 15min},
  };
  // Each case gets a fresh fixture, and its variables are merged in after PELLUCINE_DATA_DIR is
  // set.
  for (const auto& tc : cases) {
    Fixture f(tc.yaml);
    f.env.insert(tc.env.begin(), tc.env.end());
    auto c = f.Load();
    ASSERT_TRUE(c) << tc.name << ": " << c.error().message();
    EXPECT_EQ(c->Port, tc.port) << tc.name;
    EXPECT_EQ(c->Log.Level, tc.level) << tc.name;
    EXPECT_EQ(c->Scan.Interval, tc.interval) << tc.name;
  }
}

TEST(LoadTest, FileListsReplaceDefaultsAndUnknownKeysAreIgnored) {
  Fixture f(R"(
surprise: true
network:
  admin_networks: [10.0.0.0/8]
  trusted_proxies:
    - 192.168.1.77/24
    - " any "
  remote_admin: yes
  unknown_nested: {a: 1}
cast:
  receiver_origins:
    - https://receiver.example.org/
transcode: ~
)");
  auto c = f.Load();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->Network.AdminNetworks, std::vector<std::string>{"10.0.0.0/8"});
  ASSERT_EQ(c->Network.AdminPrefixes.size(), 1u);
  EXPECT_EQ(c->Network.AdminPrefixes[0].String(), "10.0.0.0/8");
  ASSERT_EQ(c->Network.TrustedProxyPrefixes.size(), 3u);
  EXPECT_EQ(c->Network.TrustedProxyPrefixes[0].String(), "192.168.1.0/24");
  EXPECT_EQ(c->Network.RemoteAdmin, std::optional<bool>(true));
  EXPECT_EQ(c->Cast.ReceiverOrigins, std::vector<std::string>{"https://receiver.example.org"});
  EXPECT_EQ(c->Transcode.HWAccel, "auto");  // a null section keeps its values
}

// Sets every file key once and checks that it reaches the Config. Library paths are cleaned
// lexically, so /m//films/ becomes /m/films and /t/./series/../shows becomes /t/shows. Text keys
// are trimmed, trailing slashes are cut from cast.url, and admin_networks [any] yields two
// prefixes.
TEST(LoadTest, AllFileKeys) {
  Fixture f(R"(
host: 0.0.0.0
log: {level: debug, format: json}
libraries: {movies: /m//films/, tv: /t/./series/../shows}
tmdb: {api_key: k1, base_url: http://127.0.0.1:1, image_base_url: http://127.0.0.1:2}
opensubtitles: {api_key: k2, base_url: http://127.0.0.1:3}
transcode:
  adaptive_hls: true
  dir: rel/transcode
  hwaccel: vaapi
  device: 1
  idle_timeout: 2m
  max_sessions: 3
  max_download_sessions: 2
  max_cache_bytes: 100
  max_session_bytes: 50
  min_free_bytes: 0
  event_ahead: 8s
  event_keep_behind: 0
scan: {interval: 1m, stable_for: 0s, workers: 1, detect_segments: false}
ffmpeg: {ffmpeg: ./bin/ffmpeg, ffprobe: /opt/ffprobe}
auth:
  session_ttl: 1h
  secure_cookies: true
  device_session_ttl: 48h
  turnstile: {site_key: " site ", secret_key: secret, disabled: true}
  passkeys: {disabled: true}
network: {remote_upload_bps: 1000000000000, enforce_upload: true, discovery: false, admin_networks: [any]}
cast: {enabled: false, app_id: " ABCDEF12 ", url: "https://tv.example.org:8443///"}
live_tv: {share_sources: true}
updates: {enabled: true, url: " https://example.org/path/releases.json "}
lists: {enabled: false}
)");
  auto c = f.Load();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->Host, "0.0.0.0");
  EXPECT_EQ(c->Log.Format, "json");
  EXPECT_EQ(c->Libraries.Movies, "/m/films");
  EXPECT_EQ(c->Libraries.TV, "/t/shows");
  EXPECT_EQ(c->TMDB.ImageBaseURL, "http://127.0.0.1:2");
  EXPECT_EQ(c->OpenSubtitles.APIKey, "k2");
  EXPECT_TRUE(c->Transcode.AdaptiveHLS);
  EXPECT_EQ(c->Transcode.Dir, "rel/transcode");  // a given value stays as written
  EXPECT_EQ(c->Transcode.HWDevice, std::optional<int64_t>(1));
  EXPECT_EQ(c->Transcode.IdleTimeout, 2min);
  EXPECT_EQ(c->Transcode.MaxDownloadSessions, 2);
  EXPECT_EQ(c->Transcode.MaxSessionBytes, 50);
  EXPECT_EQ(c->Transcode.EventKeepBehind, 0s);
  EXPECT_FALSE(c->Scan.DetectSegments);
  EXPECT_EQ(c->FFmpeg.FFmpeg, "./bin/ffmpeg");  // holds "/": unchanged
  EXPECT_EQ(c->Auth.DeviceSessionTTL, 48h);
  EXPECT_EQ(c->Auth.Turnstile.SiteKey, "site");
  EXPECT_EQ(c->Auth.Challenge().Provider, "turnstile");
  // Turnstile is the chosen provider here, and its disabled flag is enough to disable the
  // challenge.
  EXPECT_TRUE(c->Auth.ChallengeDisabled());
  EXPECT_TRUE(c->Auth.Passkeys.Disabled);
  EXPECT_TRUE(c->Network.EnforceUpload);
  EXPECT_EQ(c->Network.AdminPrefixes.size(), 2u);
  EXPECT_FALSE(c->Cast.Enabled);
  EXPECT_EQ(c->Cast.AppID, "ABCDEF12");
  EXPECT_EQ(c->Cast.URL, "https://tv.example.org:8443");
  EXPECT_TRUE(c->LiveTV.ShareSources);
  EXPECT_EQ(c->Updates.URL, "https://example.org/path/releases.json");
  EXPECT_FALSE(c->Lists.Enabled);
}

TEST(LoadTest, FileParseErrors) {
  struct Case {
    std::string yaml;
    std::string cause;
  } cases[] = {
      {"port: abc\n", "line 1: port: invalid integer \"abc\""},
      {"port: \"8000\"\n", "line 1: port: expected a plain value, not quoted text \"8000\""},
      {"scan:\n  workers: [1]\n", "line 2: scan.workers: expected a single value"},
      {"scan:\n  interval: 90\n", "line 2: scan.interval: time: missing unit in duration \"90\""},
      {"lists: {enabled: maybe}\n", "line 1: lists.enabled: invalid boolean \"maybe\""},
      {"network:\n  admin_networks: local\n", "line 2: network.admin_networks: expected a list"},
      {"transcode: fast\n", "line 1: transcode: expected a mapping of keys"},
      {"- a\n- b\n", "line 1: configuration: expected a mapping of keys"},
      {"port: 1\nport: 2\n", "line 2: port: key is given more than once"},
  };
  for (const auto& tc : cases) {
    Fixture f(tc.yaml);
    auto c = f.Load();
    ASSERT_FALSE(c) << tc.yaml;
    std::string msg = c.error().message();
    EXPECT_EQ(msg, "parse " + f.ConfigPath() + ": " + tc.cause) << tc.yaml;
  }
  // For malformed YAML only the prefix is checked, since the line number and wording come from the
  // YAML parser.
  Fixture bad("port: [1,\n");
  auto c = bad.Load();
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().message().starts_with("parse " + bad.ConfigPath() + ": line ")) << c.error().message();
}

// A directory where the file should be is a read error, not a missing file, so Load fails instead
// of falling back to defaults.
TEST(LoadTest, UnreadableFile) {
  Fixture f;
  std::filesystem::create_directories(f.dir.path() / "config.yaml");
  auto c = f.Load();
  EXPECT_EQ(ErrorOf(c), "read " + f.ConfigPath() + ": is a directory");
}

// Environment errors do not stop at the first: all of them are collected and joined with newlines.
// They are listed in the fixed order Load reads the variables, so PORT comes before LISTS whatever
// order the map holds. A set but empty integer is invalid, and a value past the int64 range is
// reported as out of range.
TEST(LoadTest, EnvironmentParseErrorsAreJoined) {
  Fixture f;
  f.env["PELLUCINE_LISTS"] = "maybe";
  f.env["PELLUCINE_PORT"] = "80a";
  f.env["PELLUCINE_SCAN_WORKERS"] = "";  // set but empty is a parse error too
  f.env["PELLUCINE_SCAN_INTERVAL"] = "soon";
  f.env["PELLUCINE_TRANSCODE_MAX_CACHE_BYTES"] = "99999999999999999999";
  EXPECT_EQ(ErrorOf(f.Load()),
            "PELLUCINE_PORT: invalid integer \"80a\"\n"
            "PELLUCINE_SCAN_WORKERS: invalid integer \"\"\n"
            "PELLUCINE_TRANSCODE_MAX_CACHE_BYTES: integer \"99999999999999999999\" out of range\n"
            "PELLUCINE_LISTS: invalid boolean \"maybe\"\n"
            "PELLUCINE_SCAN_INTERVAL: time: invalid duration \"soon\"");
}

// Environment values are parsed strictly. Integers allow no spaces, exponent or hex prefix, and
// booleans accept T and False but not yes or the mixed-case tRUE. Durations need a unit except for
// a bare 0, so 1.5s passes and 5 fails.
TEST(LoadTest, EnvironmentValueForms) {
  struct Case {
    std::string var, value;
    bool ok;
  } cases[] = {
      {"PELLUCINE_PORT", " 8000", false},  {"PELLUCINE_PORT", "8000 ", false}, {"PELLUCINE_PORT", "-", false},
      {"PELLUCINE_PORT", "1e3", false},    {"PELLUCINE_PORT", "0x10", false},  {"PELLUCINE_DISCOVERY", "yes", false},
      {"PELLUCINE_DISCOVERY", "T", true},  {"PELLUCINE_DISCOVERY", "False", true},
      {"PELLUCINE_DISCOVERY", "tRUE", false}, {"PELLUCINE_SCAN_STABLE_FOR", "0", true},
      {"PELLUCINE_SCAN_STABLE_FOR", "1.5s", true}, {"PELLUCINE_SCAN_STABLE_FOR", "5", false},
  };
  for (const auto& tc : cases) {
    Fixture f;
    f.env[tc.var] = tc.value;
    auto c = f.Load();
    EXPECT_EQ(c.has_value(), tc.ok) << tc.var << "=" << tc.value << ": " << ErrorOf(c);
  }
}

TEST(LoadTest, EnvironmentOverrides) {
  Fixture f("host: 10.0.0.1\nnetwork: {remote_admin: true}\n");
  f.env["PELLUCINE_HOST"] = "";  // an empty text variable empties its field
  f.env["PELLUCINE_TRUSTED_PROXIES"] = "10.0.0.1, ,192.168.0.0/16";
  f.env["PELLUCINE_REMOTE_ADMIN"] = "0";
  f.env["PELLUCINE_TRANSCODE_HWACCEL"] = "nvenc";
  f.env["PELLUCINE_TRANSCODE_DEVICE"] = "2";
  f.env["PELLUCINE_MOVIES_PATH"] = "/media/films/";
  f.env["PELLUCINE_INSTALL"] = "deb";
  f.env["HOST_OS"] = "  UNRAID ";
  auto c = f.Load();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->Host, "");
  EXPECT_EQ(c->Network.TrustedProxies, (std::vector<std::string>{"10.0.0.1", " ", "192.168.0.0/16"}));
  EXPECT_EQ(c->Network.TrustedProxyPrefixes.size(), 2u);
  EXPECT_EQ(c->Network.RemoteAdmin, std::optional<bool>(false));
  EXPECT_EQ(c->Transcode.HWDevice, std::optional<int64_t>(2));
  EXPECT_EQ(c->Libraries.Movies, "/media/films");
  EXPECT_EQ(c->Updates.Install, "deb");
  EXPECT_EQ(c->Updates.Host, "unraid");

  // HOST_OS is trimmed and lower-cased only when it names that one host; any other value keeps its
  // spaces and case.
  Fixture other;
  other.env["HOST_OS"] = " Debian ";
  auto d = other.Load();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Updates.Host, " Debian ");  // anything but Unraid stays as given
}

// Both optional-field variables fail to parse, and both errors are reported, joined in order.
TEST(LoadTest, FailedOptionalVariableLeavesFieldAbsent) {
  Fixture f;
  f.env["PELLUCINE_TRANSCODE_DEVICE"] = "first";
  f.env["PELLUCINE_REMOTE_ADMIN"] = "sometimes";
  EXPECT_EQ(ErrorOf(f.Load()),
            "PELLUCINE_TRANSCODE_DEVICE: invalid integer \"first\"\n"
            "PELLUCINE_REMOTE_ADMIN: invalid boolean \"sometimes\"");
}

TEST(LoadTest, Checks) {
  const std::string lockout =
      "network.admin_networks is empty, which would lock every admin out; use \"any\" to allow any address";
  const std::string events = "transcode.event_ahead must be 8s\u20134m and event_keep_behind must be 0\u20134m";
  struct Case {
    std::string name;
    std::string yaml;
    std::map<std::string, std::string> env;
    std::string want;  // empty: loads
  } cases[] = {
      {"port 0 in file", "port: 0\n", {}, "port 0 out of range"},
      {"port 70000 in env", "", {{"PELLUCINE_PORT", "70000"}}, "port 70000 out of range"},
      {"port 65535", "port: 65535\n", {}, ""},
      {"negative upload", "network: {remote_upload_bps: -1}\n", {},
       "network.remote_upload_bps must be between 0 and 1000000000000"},
      {"upload checked before port", "port: 0\nnetwork: {remote_upload_bps: 1000000000001}\n", {},
       "network.remote_upload_bps must be between 0 and 1000000000000"},
      {"log format", "log: {format: JSON}\n", {}, "log.format \"JSON\" must be text or json"},
      {"workers", "scan: {workers: 0}\n", {}, "scan.workers must be at least 1"},
      {"interval 59s", "scan: {interval: 59s}\n", {}, "scan.interval must be at least 1m"},
      {"interval 1m", "scan: {interval: 60s}\n", {}, ""},
      {"stable_for", "scan: {stable_for: -1ns}\n", {}, "scan.stable_for must not be negative"},
      {"proxy exclusion", "network: {trusted_proxies: ['!10.0.0.1']}\n", {},
       "network.trusted_proxies: \"!10.0.0.1\": exclusions are not allowed here"},
      {"bad admin entry", "network: {admin_networks: [local, home]}\n", {},
       "network.admin_networks: \"home\" is not an address or CIDR range"},
      {"empty admin variable", "", {{"PELLUCINE_ADMIN_NETWORKS", ""}}, lockout},
      {"only exclusions", "network: {admin_networks: ['!10.0.0.0/8']}\n", {}, lockout},
      {"any passes", "", {{"PELLUCINE_ADMIN_NETWORKS", "any,!10.0.0.5"}}, ""},
      {"blank turnstile site key", "auth: {turnstile: {site_key: '   ', secret_key: s}}\n", {},
       "auth.turnstile needs both site_key and secret_key, or neither"},
      {"recaptcha half", "", {{"PELLUCINE_AUTH_RECAPTCHA_SITE_KEY", "k"}},
       "auth.recaptcha needs both site_key and secret_key, or neither"},
      {"both providers",
       "auth: {turnstile: {site_key: a, secret_key: b}, recaptcha: {site_key: c, secret_key: d}}\n", {},
       "set auth.turnstile or auth.recaptcha, not both"},
      {"hwaccel case", "transcode: {hwaccel: Auto}\n", {},
       "transcode.hwaccel \"Auto\" must be auto, software, videotoolbox, nvenc, qsv, vaapi or amf"},
      {"hwaccel empty", "", {{"PELLUCINE_TRANSCODE_HWACCEL", ""}},
       "transcode.hwaccel \"\" must be auto, software, videotoolbox, nvenc, qsv, vaapi or amf"},
      {"device without backend", "transcode: {device: 0}\n", {},
       "transcode.device: an explicit adapter requires nvenc, qsv, vaapi or amf; choose a hardware backend before "
       "its device"},
      {"default device", "transcode: {device: -1}\n", {}, ""},
      {"amf device on linux", "transcode: {hwaccel: amf, device: 0}\n", {},
       "transcode.device: explicit amf adapter indices are supported on Windows only"},
      {"vaapi device on linux", "transcode: {hwaccel: vaapi, device: 0}\n", {}, ""},
      {"device out of range", "transcode: {hwaccel: nvenc, device: -2}\n", {},
       "transcode.device: hardware device must be -1 (default) or a nonnegative adapter index"},
      {"negative bytes", "transcode: {min_free_bytes: -1}\n", {},
       "transcode cache and free-space byte limits must not be negative"},
      {"event_ahead 7.9s", "transcode: {event_ahead: 7.9s}\n", {}, events},
      {"event_ahead 4m", "transcode: {event_ahead: 4m}\n", {}, ""},
      {"event_ahead over", "transcode: {event_ahead: 4m1s}\n", {}, events},
      {"keep_behind negative", "transcode: {event_keep_behind: -1s}\n", {}, events},
      {"cast url with path", "cast: {url: 'https://tv.example.org:8443/app'}\n", {},
       "cast.url \"https://tv.example.org:8443/app\" must be an address such as https://media.example.com"},
      {"cast url with query", "cast: {url: 'https://tv.example.org?x=1'}\n", {},
       "cast.url \"https://tv.example.org?x=1\" must be an address such as https://media.example.com"},
      {"cast url scheme", "cast: {url: 'ftp://tv.example.org'}\n", {},
       "cast.url \"ftp://tv.example.org\" must be an address such as https://media.example.com"},
      {"cast checked while disabled", "cast: {enabled: false, url: 'tv.example.org'}\n", {},
       "cast.url \"tv.example.org\" must be an address such as https://media.example.com"},
      {"empty receiver origin", "", {{"PELLUCINE_CAST_RECEIVER_ORIGINS", "https://a.example.org, "}},
       "cast.receiver_origins: \"\" must be an origin such as " + std::string(kDefaultCastReceiverOrigin)},
      {"receiver origin path", "cast: {receiver_origins: [' http://r.example.org/x/ ']}\n", {},
       "cast.receiver_origins: \"http://r.example.org/x\" must be an origin such as " +
           std::string(kDefaultCastReceiverOrigin)},
      {"no receiver origins", "cast: {receiver_origins: []}\n", {}, ""},
      {"updates url", "updates: {url: ' releases '}\n", {},
       "updates.url \"releases\" must be an address such as " + std::string(kDefaultUpdatesURL)},
      {"updates off", "updates: {enabled: false, url: ' releases '}\n", {}, ""},
  };
  // cast.url is checked even while Cast is disabled, whereas updates.url is skipped when updates
  // are off. A device of -1 means the default and needs no backend, while 0 needs one, and an
  // explicit amf index fails on non-Windows hosts.
  for (const auto& tc : cases) {
    Fixture f(tc.yaml);
    f.env.insert(tc.env.begin(), tc.env.end());
    auto c = f.Load();
    // An empty want marks a row that must load; on failure ErrorOf prints the unexpected error.
    if (tc.want.empty()) {
      EXPECT_TRUE(c) << tc.name << ": " << ErrorOf(c);
    } else {
      EXPECT_EQ(ErrorOf(c), tc.want) << tc.name;
    }
  }
}

// With updates off, the URL is neither checked nor trimmed, so its surrounding spaces survive into
// the Config.
TEST(LoadTest, DisabledUpdatesKeepTheirURLUntrimmed) {
  Fixture f("updates: {enabled: false, url: ' releases '}\n");
  auto c = f.Load();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Updates.URL, " releases ");
}

// Turnstile wins over reCAPTCHA once both have keys, and the choice carries the winner's site and
// secret keys. ChallengeDisabled is an OR of both flags whichever provider is chosen, so the flag
// on the unchosen reCAPTCHA still disables the challenge.
TEST(AuthConfigTest, Challenge) {
  AuthConfig a;
  EXPECT_EQ(a.Challenge().Provider, "");
  a.Recaptcha = {"rs", "rk", false};
  EXPECT_EQ(a.Challenge().Provider, "recaptcha");
  EXPECT_EQ(a.Challenge().SecretKey, "rk");
  a.Turnstile = {"ts", "tk", false};
  auto ch = a.Challenge();
  EXPECT_EQ(ch.Provider, "turnstile");
  EXPECT_EQ(ch.SiteKey, "ts");
  EXPECT_EQ(ch.SecretKey, "tk");
  EXPECT_FALSE(a.ChallengeDisabled());
  a.Recaptcha.Disabled = true;
  EXPECT_TRUE(a.ChallengeDisabled());
}

TEST(ResolveToolTest, BesideTheExecutable) {
  TempDir dir;
  std::string exe = dir.WriteFile("bin/pellucine", "").string();
  // Each helper file gets a shell header and an explicit chmod, so its mode is exactly the one
  // given whatever the process umask.
  auto make = [&](const std::string& rel, mode_t mode) {
    auto p = dir.WriteFile(rel, "#!/bin/sh\n");
    ::chmod(p.c_str(), mode);
    return p.string();
  };
  std::string ffmpeg = make("bin/ffmpeg", 0755);
  make("bin/plain", 0644);
  std::string group_only = make("bin/grouptool", 0610);
  std::string win = make("bin/wintool.exe", 0700);
  // A directory named ffprobe sits where the tool would be, to show that only files qualify.
  std::filesystem::create_directories(dir.path() / "bin" / "ffprobe");

  EXPECT_EQ(ResolveToolBeside("ffmpeg", exe), ffmpeg);
  EXPECT_EQ(ResolveToolBeside("ffprobe", exe), "ffprobe");  // a directory does not count
  EXPECT_EQ(ResolveToolBeside("plain", exe), "plain");      // not executable
  EXPECT_EQ(ResolveToolBeside("grouptool", exe), group_only);
  EXPECT_EQ(ResolveToolBeside("wintool", exe), win);
  EXPECT_EQ(ResolveToolBeside("missing", exe), "missing");
  EXPECT_EQ(ResolveToolBeside("", exe), "");
  EXPECT_EQ(ResolveToolBeside("bin/ffmpeg", exe), "bin/ffmpeg");  // holds "/": unchanged
  EXPECT_EQ(ResolveToolBeside("ffmpeg", ""), "ffmpeg");
}

// ResolveTool looks beside the running test binary; an absolute name holds "/" and comes back as
// given.
TEST(ResolveToolTest, RunningExecutable) {
  // The test binary has no tool of this name beside it.
  EXPECT_EQ(ResolveTool("no-such-tool-here"), "no-such-tool-here");
  EXPECT_EQ(ResolveTool("/usr/bin/ffmpeg"), "/usr/bin/ffmpeg");
}

}  // namespace
}  // namespace pellucine::config
