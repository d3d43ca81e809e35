/*
 * Builds the server's Config in layers: built-in defaults, then the YAML file, then PELLUCINE_
 * environment variables, then Finalize. Finalize checks ranges and normalizes paths, addresses and
 * keys. The file is decoded through a tree of Field setters that hold references into one Config,
 * so each known key writes its own field and unknown keys are skipped. Environment variables are
 * applied from three tables: text, lists and typed values. Typed errors are gathered and joined,
 * so one load reports every bad variable in table order. Load wires these steps together in that
 * order.
 */
#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include <boost/url/parse.hpp>
#include <yaml-cpp/yaml.h>

#include "core/os_error.h"
#include "core/path.h"
#include "core/text.h"
#include "hwdevice/device.h"

namespace pellucine::config {

namespace {

using namespace std::chrono_literals;
using core::CleanPath;
using core::Error;
using core::ErrnoText;
using core::JoinPath;
using core::Status;
using core::TrimSpace;

constexpr std::string_view kPrefix = "PELLUCINE_";
// 10^12, the upper bound Finalize allows for network.remote_upload_bps.
constexpr int64_t kMaxRemoteUploadBps = 1000000000000;

// ---- texts and paths ----

std::string TrimRightSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// An absolute path is only cleaned. A relative one is joined to the working directory, whose
// buffer doubles from 4096 bytes each time getcwd reports ERANGE.
core::Result<std::string> AbsPath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return CleanPath(path);
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return core::Fail(std::string("getwd: ") + std::strerror(errno));
    cwd.resize(cwd.size() * 2);
  }
  // getcwd leaves a NUL-terminated string inside the larger buffer; this cuts it at the NUL.
  cwd.resize(std::strlen(cwd.c_str()));
  return JoinPath(cwd, path);
}

// Reads a whole file; a missing file fails with kNotFound.
Status ReadWhole(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // kNotFound lets Load treat a missing file as "use defaults" while other open errors fail the
    // load.
    if (errno == ENOENT) return core::Fail(core::kNotFound, ErrnoText(errno));
    return core::Fail(ErrnoText(errno));
  }
  out.clear();
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close can overwrite it.
      int err = errno;
      ::close(fd);
      return core::Fail(ErrnoText(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return {};
}

// ---- value parsers shared by the file and the environment ----

core::Result<int64_t> ParseInt(std::string_view s) {
  // Accepts an optional single + or -, then decimal digits filling the whole text. "+5" gives 5,
  // while "++5", "-", "--5" and "5x" are invalid. All-digit text too large for int64, like
  // "99999999999999999999", is reported as out of range.
  std::string_view digits = s;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  int64_t v = 0;
  // After a leading + is dropped, another sign must not follow.
  bool ok = !digits.empty() && digits[0] != '-' && digits[0] != '+';
  if (!s.empty() && s[0] == '-') {
    // For a negative number the untrimmed text is parsed, since from_chars accepts a leading minus
    // but not a plus.
    digits = s;  // from_chars reads the minus itself
    ok = s.size() > 1 && s[1] >= '0' && s[1] <= '9';
  }
  if (ok) {
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
    // The end check keeps trailing junk from being reported as out of range.
    if (ec == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
      return core::Fail(core::kInvalid, "integer " + core::Quote(s) + " out of range");
    }
    if (ec == std::errc() && end == digits.data() + digits.size()) return v;
  }
  return core::Fail(core::kInvalid, "invalid integer " + core::Quote(s));
}

// The boolean words of the environment; the file also takes YAML's yes/no/on/off.
core::Result<bool> ParseBool(std::string_view s, bool yaml_words) {
  // Matching is exact and case-sensitive; "tRue" or " true" fails.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  if (yaml_words) {
    for (std::string_view t : {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"}) {
      if (s == t) return true;
    }
    for (std::string_view f : {"n", "N", "no", "No", "NO", "off", "Off", "OFF"}) {
      if (s == f) return false;
    }
  }
  return core::Fail(core::kInvalid, "invalid boolean " + core::Quote(s));
}

// ---- the YAML file ----

Error NodeError(const YAML::Node& node, const std::string& key, const std::string& what) {
  // yaml-cpp marks are zero-based, so one is added to match editor line numbers.
  return Error(core::kInvalid, "line " + std::to_string(node.Mark().line + 1) + ": " + key + ": " + what);
}

// Decodes one value onto its field; a null value leaves scalars as they are.
using Setter = std::function<Status(const YAML::Node&, const std::string& key)>;
// name is compared exactly with a mapping key; no case folding is done.
struct Field {
  std::string name;
  Setter set;
};

Status ScalarText(const YAML::Node& n, const std::string& key, std::string& out) {
  // Lists and mappings are rejected where a single value is expected.
  if (!n.IsScalar()) return core::Fail(NodeError(n, key, "expected a single value"));
  out = n.Scalar();
  return {};
}

// Numbers and booleans must be written plain, not quoted.
Status PlainScalar(const YAML::Node& n, const std::string& key, std::string& out) {
  TRY(ScalarText(n, key, out));
  // yaml-cpp tags quoted scalars with "!", so port: "8080" fails while port: 8080 is accepted.
  if (n.Tag() == "!") return core::Fail(NodeError(n, key, "expected a plain value, not quoted text " + core::Quote(out)));
  return {};
}

// Text keeps the scalar as written, so port-like numbers or quoted strings alike become plain
// text; a null keeps the current value.
Setter Text(std::string& f) {
  return [&f](const YAML::Node& n, const std::string& key) -> Status {
    if (n.IsNull()) return {};
    return ScalarText(n, key, f);
  };
}

// The field changes only after the whole value parses, so a bad value leaves the default in place.
Setter Int(int64_t& f) {
  return [&f](const YAML::Node& n, const std::string& key) -> Status {
    if (n.IsNull()) return {};
    std::string s;
    TRY(PlainScalar(n, key, s));
    auto v = ParseInt(s);
    if (!v) return core::Fail(NodeError(n, key, v.error().message()));
    f = *v;
    return {};
  };
}

// Unlike Int, an explicit null clears the value back to unset. A present value is parsed by Int
// through a temporary.
Setter OptInt(std::optional<int64_t>& f) {
  return [&f](const YAML::Node& n, const std::string& key) -> Status {
    if (n.IsNull()) {
      f.reset();
      return {};
    }
    int64_t v = 0;
    TRY(Int(v)(n, key));
    f = v;
    return {};
  };
}

// The file accepts YAML's yes/no/on/off words in addition to the environment's words.
Setter Bool(bool& f) {
  return [&f](const YAML::Node& n, const std::string& key) -> Status {
    if (n.IsNull()) return {};
    std::string s;
    TRY(PlainScalar(n, key, s));
    auto v = ParseBool(s, true);
    if (!v) return core::Fail(NodeError(n, key, v.error().message()));
    f = *v;
    return {};
  };
}

Setter OptBool(std::optional<bool>& f) {
  return [&f](const YAML::Node& n, const std::string& key) -> Status {
    if (n.IsNull()) {
      f.reset();
      return {};
    }
    bool v = false;
    TRY(Bool(v)(n, key));
    f = v;
    return {};
  };
}

// Durations may be quoted, because only ScalarText is applied; ParseDuration decides the format.
Setter Dur(Duration& f) {
  return [&f](const YAML::Node& n, const std::string& key) -> Status {
    if (n.IsNull()) return {};
    std::string s;
    TRY(ScalarText(n, key, s));
    auto v = core::ParseDuration(s);
    if (!v) return core::Fail(NodeError(n, key, v.error().message()));
    f = *v;
    return {};
  };
}

// A list in the file replaces the list whole; null empties it.
Setter List(std::vector<std::string>& f) {
  // Null list items become empty strings rather than being dropped; nested lists or mappings fail.
  return [&f](const YAML::Node& n, const std::string& key) -> Status {
    if (n.IsNull()) {
      f.clear();
      return {};
    }
    if (!n.IsSequence()) return core::Fail(NodeError(n, key, "expected a list"));
    std::vector<std::string> items;
    for (const YAML::Node& item : n) {
      std::string s;
      if (!item.IsNull()) TRY(ScalarText(item, key, s));
      items.push_back(std::move(s));
    }
    f = std::move(items);
    return {};
  };
}

// Declared ahead because Section and DecodeMapping call each other for nested mappings.
Status DecodeMapping(const YAML::Node& n, const std::string& prefix, const std::vector<Field>& fields);

Setter Section(std::vector<Field> fields) {
  return [fields = std::move(fields)](const YAML::Node& n, const std::string& key) -> Status {
    if (n.IsNull()) return {};
    // The dotted prefix makes nested errors read like "transcode.max_sessions".
    return DecodeMapping(n, key + ".", fields);
  };
}

// Applies the keys a mapping names; keys the record doesn't know are ignored.
Status DecodeMapping(const YAML::Node& n, const std::string& prefix, const std::vector<Field>& fields) {
  // Names the mapping in errors: its dotted path without the final dot, or "configuration" at the
  // top.
  std::string where = prefix.empty() ? "configuration" : prefix.substr(0, prefix.size() - 1);
  if (!n.IsMap()) {
    return core::Fail(Error(core::kInvalid, "line " + std::to_string(n.Mark().line + 1) + ": " + where +
                                                ": expected a mapping of keys"));
  }
  std::set<std::string> seen;
  for (const auto& entry : n) {
    const YAML::Node& k = entry.first;
    // Keys that aren't plain scalars are skipped silently.
    if (!k.IsScalar()) continue;
    const std::string& name = k.Scalar();
    // Duplicates are refused per mapping, even for keys no field knows.
    if (!seen.insert(name).second) {
      return core::Fail(NodeError(k, prefix + name, "key is given more than once"));
    }
    for (const Field& f : fields) {
      if (f.name == name) {
        TRY(f.set(entry.second, prefix + name));
        break;
      }
    }
  }
  return {};
}

// Every setter holds a reference into c, so the returned fields must not outlive c. The challenge
// helper builds the same three-key section for both turnstile and recaptcha.
std::vector<Field> FileFields(Config& c) {
  auto challenge = [](ChallengeConfig& ch) {
    return Section({{"site_key", Text(ch.SiteKey)}, {"secret_key", Text(ch.SecretKey)}, {"disabled", Bool(ch.Disabled)}});
  };
  return {
      {"data_dir", Text(c.DataDir)},
      {"host", Text(c.Host)},
      {"port", Int(c.Port)},
      {"log", Section({{"level", Text(c.Log.Level)}, {"format", Text(c.Log.Format)}})},
      {"libraries", Section({{"movies", Text(c.Libraries.Movies)}, {"tv", Text(c.Libraries.TV)}})},
      {"tmdb", Section({{"api_key", Text(c.TMDB.APIKey)},
                        {"base_url", Text(c.TMDB.BaseURL)},
                        {"image_base_url", Text(c.TMDB.ImageBaseURL)}})},
      {"opensubtitles",
       Section({{"api_key", Text(c.OpenSubtitles.APIKey)}, {"base_url", Text(c.OpenSubtitles.BaseURL)}})},
      {"transcode", Section({{"adaptive_hls", Bool(c.Transcode.AdaptiveHLS)},
                             {"dir", Text(c.Transcode.Dir)},
                             {"hwaccel", Text(c.Transcode.HWAccel)},
                             {"device", OptInt(c.Transcode.HWDevice)},
                             {"idle_timeout", Dur(c.Transcode.IdleTimeout)},
                             {"max_sessions", Int(c.Transcode.MaxSessions)},
                             {"max_download_sessions", Int(c.Transcode.MaxDownloadSessions)},
                             {"max_cache_bytes", Int(c.Transcode.MaxCacheBytes)},
                             {"max_session_bytes", Int(c.Transcode.MaxSessionBytes)},
                             {"min_free_bytes", Int(c.Transcode.MinFreeBytes)},
                             {"event_ahead", Dur(c.Transcode.EventAhead)},
                             {"event_keep_behind", Dur(c.Transcode.EventKeepBehind)}})},
      {"scan", Section({{"interval", Dur(c.Scan.Interval)},
                        {"stable_for", Dur(c.Scan.StableFor)},
                        {"workers", Int(c.Scan.Workers)},
                        {"detect_segments", Bool(c.Scan.DetectSegments)}})},
      {"ffmpeg", Section({{"ffmpeg", Text(c.FFmpeg.FFmpeg)}, {"ffprobe", Text(c.FFmpeg.FFprobe)}})},
      {"auth", Section({{"session_ttl", Dur(c.Auth.SessionTTL)},
                        {"secure_cookies", Bool(c.Auth.SecureCookies)},
                        {"device_session_ttl", Dur(c.Auth.DeviceSessionTTL)},
                        {"turnstile", challenge(c.Auth.Turnstile)},
                        {"recaptcha", challenge(c.Auth.Recaptcha)},
                        {"passkeys", Section({{"disabled", Bool(c.Auth.Passkeys.Disabled)}})}})},
      {"network", Section({{"remote_upload_bps", Int(c.Network.RemoteUploadBps)},
                           {"enforce_upload", Bool(c.Network.EnforceUpload)},
                           {"trusted_proxies", List(c.Network.TrustedProxies)},
                           {"admin_networks", List(c.Network.AdminNetworks)},
                           {"remote_admin", OptBool(c.Network.RemoteAdmin)},
                           {"discovery", Bool(c.Network.Discovery)}})},
      {"cast", Section({{"enabled", Bool(c.Cast.Enabled)},
                        {"app_id", Text(c.Cast.AppID)},
                        {"url", Text(c.Cast.URL)},
                        {"receiver_origins", List(c.Cast.ReceiverOrigins)}})},
      {"live_tv", Section({{"share_sources", Bool(c.LiveTV.ShareSources)}})},
      {"updates", Section({{"enabled", Bool(c.Updates.Enabled)}, {"url", Text(c.Updates.URL)}})},
      {"lists", Section({{"enabled", Bool(c.Lists.Enabled)}})},
  };
}

// Syntax errors carry a line and column from the parser. Errors thrown while walking the tree
// carry only the parser's message.
Status DecodeFile(const std::string& text, Config& c) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return core::Fail(core::kInvalid, "line " + std::to_string(e.mark.line + 1) + ", column " +
                                          std::to_string(e.mark.column + 1) + ": " + e.msg);
  }
  // An empty document loads as null and leaves the defaults untouched.
  if (root.IsNull()) return {};
  try {
    return DecodeMapping(root, "", FileFields(c));
  } catch (const YAML::Exception& e) {
    return core::Fail(core::kInvalid, e.msg);
  }
}

// ---- the environment ----

struct TextVar {
  // name is without the PELLUCINE_ prefix; field is a captureless lambda turned into a function
  // pointer so the table can be constexpr.
  std::string_view name;
  std::string& (*field)(Config&);
};

// A present variable always replaces the field, even when its value is empty.
constexpr TextVar kTextVars[] = {
    {"DATA_DIR", [](Config& c) -> std::string& { return c.DataDir; }},
    {"HOST", [](Config& c) -> std::string& { return c.Host; }},
    {"LOG_LEVEL", [](Config& c) -> std::string& { return c.Log.Level; }},
    {"LOG_FORMAT", [](Config& c) -> std::string& { return c.Log.Format; }},
    {"MOVIES_PATH", [](Config& c) -> std::string& { return c.Libraries.Movies; }},
    {"TV_PATH", [](Config& c) -> std::string& { return c.Libraries.TV; }},
    {"TMDB_API_KEY", [](Config& c) -> std::string& { return c.TMDB.APIKey; }},
    {"TMDB_BASE_URL", [](Config& c) -> std::string& { return c.TMDB.BaseURL; }},
    {"TMDB_IMAGE_BASE_URL", [](Config& c) -> std::string& { return c.TMDB.ImageBaseURL; }},
    {"OPENSUBTITLES_API_KEY", [](Config& c) -> std::string& { return c.OpenSubtitles.APIKey; }},
    {"OPENSUBTITLES_BASE_URL", [](Config& c) -> std::string& { return c.OpenSubtitles.BaseURL; }},
    {"TRANSCODE_DIR", [](Config& c) -> std::string& { return c.Transcode.Dir; }},
    {"TRANSCODE_HWACCEL", [](Config& c) -> std::string& { return c.Transcode.HWAccel; }},
    {"FFMPEG_PATH", [](Config& c) -> std::string& { return c.FFmpeg.FFmpeg; }},
    {"FFPROBE_PATH", [](Config& c) -> std::string& { return c.FFmpeg.FFprobe; }},
    {"AUTH_TURNSTILE_SITE_KEY", [](Config& c) -> std::string& { return c.Auth.Turnstile.SiteKey; }},
    {"AUTH_TURNSTILE_SECRET_KEY", [](Config& c) -> std::string& { return c.Auth.Turnstile.SecretKey; }},
    {"AUTH_RECAPTCHA_SITE_KEY", [](Config& c) -> std::string& { return c.Auth.Recaptcha.SiteKey; }},
    {"AUTH_RECAPTCHA_SECRET_KEY", [](Config& c) -> std::string& { return c.Auth.Recaptcha.SecretKey; }},
    {"CAST_APP_ID", [](Config& c) -> std::string& { return c.Cast.AppID; }},
    {"CAST_URL", [](Config& c) -> std::string& { return c.Cast.URL; }},
    {"UPDATES_URL", [](Config& c) -> std::string& { return c.Updates.URL; }},
    {"INSTALL", [](Config& c) -> std::string& { return c.Updates.Install; }},
};

struct ListVar {
  std::string_view name;
  std::vector<std::string>& (*field)(Config&);
};

// A present variable replaces the whole list with its split value.
constexpr ListVar kListVars[] = {
    {"TRUSTED_PROXIES", [](Config& c) -> std::vector<std::string>& { return c.Network.TrustedProxies; }},
    {"ADMIN_NETWORKS", [](Config& c) -> std::vector<std::string>& { return c.Network.AdminNetworks; }},
    {"CAST_RECEIVER_ORIGINS", [](Config& c) -> std::vector<std::string>& { return c.Cast.ReceiverOrigins; }},
};

// A typed variable: parses its value onto the record or fails with the parser's error.
struct TypedVar {
  std::string_view name;
  Status (*apply)(Config&, const std::string&);
};

// On failure the field keeps its earlier value; the caller decides whether the load fails.
template <class T>
Status Assign(core::Result<T> v, T& field) {
  if (!v) return core::Fail(std::move(v).error());
  field = *v;
  return {};
}

// The environment can set these optional fields but never clear them.
template <class T>
Status AssignOpt(core::Result<T> v, std::optional<T>& field) {
  if (!v) return core::Fail(std::move(v).error());
  field = *v;
  return {};
}

#define INT_VAR(NAME, FIELD) \
  {NAME, [](Config& c, const std::string& v) { return Assign(ParseInt(v), c.FIELD); }}
#define BOOL_VAR(NAME, FIELD) \
  {NAME, [](Config& c, const std::string& v) { return Assign(ParseBool(v, false), c.FIELD); }}
#define DUR_VAR(NAME, FIELD) \
  {NAME, [](Config& c, const std::string& v) { return Assign(core::ParseDuration(v), c.FIELD); }}

// In this order, so that several failures read the same every time.
const TypedVar kTypedVars[] = {
    INT_VAR("PORT", Port),
    INT_VAR("SCAN_WORKERS", Scan.Workers),
    INT_VAR("TRANSCODE_MAX_SESSIONS", Transcode.MaxSessions),
    {"TRANSCODE_DEVICE", [](Config& c, const std::string& v) { return AssignOpt(ParseInt(v), c.Transcode.HWDevice); }},
    INT_VAR("TRANSCODE_MAX_DOWNLOAD_SESSIONS", Transcode.MaxDownloadSessions),
    INT_VAR("TRANSCODE_MAX_CACHE_BYTES", Transcode.MaxCacheBytes),
    INT_VAR("TRANSCODE_MAX_SESSION_BYTES", Transcode.MaxSessionBytes),
    INT_VAR("TRANSCODE_MIN_FREE_BYTES", Transcode.MinFreeBytes),
    INT_VAR("REMOTE_UPLOAD_BPS", Network.RemoteUploadBps),
    BOOL_VAR("ENFORCE_UPLOAD", Network.EnforceUpload),
    DUR_VAR("TRANSCODE_EVENT_AHEAD", Transcode.EventAhead),
    DUR_VAR("TRANSCODE_EVENT_KEEP_BEHIND", Transcode.EventKeepBehind),
    DUR_VAR("TRANSCODE_IDLE_TIMEOUT", Transcode.IdleTimeout),
    DUR_VAR("AUTH_SESSION_TTL", Auth.SessionTTL),
    DUR_VAR("AUTH_DEVICE_SESSION_TTL", Auth.DeviceSessionTTL),
    BOOL_VAR("AUTH_SECURE_COOKIES", Auth.SecureCookies),
    BOOL_VAR("AUTH_TURNSTILE_DISABLED", Auth.Turnstile.Disabled),
    BOOL_VAR("AUTH_RECAPTCHA_DISABLED", Auth.Recaptcha.Disabled),
    BOOL_VAR("AUTH_PASSKEYS_DISABLED", Auth.Passkeys.Disabled),
    BOOL_VAR("DISCOVERY", Network.Discovery),
    {"REMOTE_ADMIN", [](Config& c, const std::string& v) { return AssignOpt(ParseBool(v, false), c.Network.RemoteAdmin); }},
    BOOL_VAR("CAST_ENABLED", Cast.Enabled),
    BOOL_VAR("LIVE_TV_SHARE_SOURCES", LiveTV.ShareSources),
    BOOL_VAR("TRANSCODE_ADAPTIVE_HLS", Transcode.AdaptiveHLS),
    BOOL_VAR("UPDATES_ENABLED", Updates.Enabled),
    BOOL_VAR("LISTS", Lists.Enabled),
    DUR_VAR("SCAN_INTERVAL", Scan.Interval),
    DUR_VAR("SCAN_STABLE_FOR", Scan.StableFor),
    BOOL_VAR("SCAN_DETECT_SEGMENTS", Scan.DetectSegments),
};

#undef INT_VAR
#undef BOOL_VAR
#undef DUR_VAR

// For example "PORT" is looked up as "PELLUCINE_PORT".
std::optional<std::string> Var(const EnvLookup& env, std::string_view name) {
  return env(std::string(kPrefix) + std::string(name));
}

// Text and list variables can't fail and are applied first. HOST_OS is read without the prefix.
// Typed variables are all tried even after a failure, and each error is wrapped with its full
// variable name before they are joined.
Status ApplyEnv(Config& c, const EnvLookup& env) {
  for (const TextVar& v : kTextVars) {
    if (auto value = Var(env, v.name)) v.field(c) = *value;
  }
  for (const ListVar& v : kListVars) {
    if (auto value = Var(env, v.name)) v.field(c) = netguard::SplitList(*value);
  }
  if (auto host = env("HOST_OS")) {
    // Any casing of "Unraid", with spaces around it, becomes "unraid"; other values are kept
    // untrimmed.
    c.Updates.Host = core::EqualFoldASCII(TrimSpace(*host), "Unraid") ? "unraid" : *host;
  }
  std::vector<Error> errors;
  for (const TypedVar& v : kTypedVars) {
    auto value = Var(env, v.name);
    if (!value) continue;
    if (auto st = v.apply(c, *value); !st) {
      errors.push_back(Error::Wrap(std::string(kPrefix) + std::string(v.name), std::move(st).error()));
    }
  }
  if (!errors.empty()) return core::Fail(Error::Join(std::move(errors)));
  return {};
}

// ---- finalisation ----

// A web address with an http or https scheme and a host name; path_and_query
// tells whether a path or a query may follow.
bool WebAddress(const std::string& text, bool path_and_query) {
  auto u = boost::urls::parse_uri(text);
  if (!u) return false;
  if (!core::EqualFoldASCII(u->scheme(), "http") && !core::EqualFoldASCII(u->scheme(), "https")) return false;
  if (!u->has_authority() || u->encoded_host().empty()) return false;
  if (!path_and_query && (!u->encoded_path().empty() || !u->encoded_query().empty())) return false;
  return true;
}

// Checks run in a fixed order and the first failure is returned, so fields normalized before it
// stay changed.
Status Finalize(Config& c) {
  if (c.Network.RemoteUploadBps < 0 || c.Network.RemoteUploadBps > kMaxRemoteUploadBps) {
    return core::Fail(core::kInvalid, "network.remote_upload_bps must be between 0 and 1000000000000");
  }
  // Port 0 is refused as well as anything above 65535.
  if (c.Port < 1 || c.Port > 65535) {
    return core::Fail(core::kInvalid, "port " + std::to_string(c.Port) + " out of range");
  }
  // DataDir is made absolute before the transcode default is derived, so "./data" run from /srv
  // gives /srv/data/transcode.
  c.DataDir = TRY(AbsPath(c.DataDir));
  if (c.Transcode.Dir.empty()) c.Transcode.Dir = JoinPath(c.DataDir, "transcode");
  if (!c.Libraries.Movies.empty()) c.Libraries.Movies = CleanPath(c.Libraries.Movies);
  if (!c.Libraries.TV.empty()) c.Libraries.TV = CleanPath(c.Libraries.TV);
  if (c.Log.Format != "text" && c.Log.Format != "json") {
    return core::Fail(core::kInvalid, "log.format " + core::Quote(c.Log.Format) + " must be text or json");
  }
  if (c.Scan.Workers < 1) return core::Fail(core::kInvalid, "scan.workers must be at least 1");
  if (c.Scan.Interval < 1min) return core::Fail(core::kInvalid, "scan.interval must be at least 1m");
  if (c.Scan.StableFor < 0s) return core::Fail(core::kInvalid, "scan.stable_for must not be negative");

  // TRY_WRAP prefixes any parse error with the key it came from.
  c.Network.TrustedProxyPrefixes = TRY_WRAP(netguard::Parse(c.Network.TrustedProxies), "network.trusted_proxies");
  auto rules = TRY_WRAP(netguard::ParseRules(c.Network.AdminNetworks), "network.admin_networks");
  c.Network.AdminPrefixes = std::move(rules.Allowed);
  c.Network.AdminExcluded = std::move(rules.Excluded);
  // For example admin_networks: null clears the list and trips this check.
  if (c.Network.AdminPrefixes.empty()) {
    return core::Fail(core::kInvalid, "network.admin_networks is empty, which would lock every admin out; use " +
                                          core::Quote("any") + " to allow any address");
  }

  // The loop copies each pair, but ch is a pointer, so trimming writes back into the Config.
  for (auto [name, ch] : {std::pair<std::string, ChallengeConfig*>{"turnstile", &c.Auth.Turnstile},
                          std::pair<std::string, ChallengeConfig*>{"recaptcha", &c.Auth.Recaptcha}}) {
    ch->SiteKey = std::string(TrimSpace(ch->SiteKey));
    ch->SecretKey = std::string(TrimSpace(ch->SecretKey));
    // Setting exactly one of the two keys is refused; both empty leaves that challenge off.
    if (ch->SiteKey.empty() != ch->SecretKey.empty()) {
      return core::Fail(core::kInvalid, "auth." + name + " needs both site_key and secret_key, or neither");
    }
  }
  // Only one challenge provider may be configured, which AuthConfig::Challenge relies on.
  if (!c.Auth.Turnstile.SiteKey.empty() && !c.Auth.Recaptcha.SiteKey.empty()) {
    return core::Fail(core::kInvalid, "set auth.turnstile or auth.recaptcha, not both");
  }

  // Names are matched exactly and case-sensitively.
  static const std::set<std::string> kBackends = {"auto", "software", "videotoolbox", "nvenc", "qsv", "vaapi", "amf"};
  if (!kBackends.contains(c.Transcode.HWAccel)) {
    return core::Fail(core::kInvalid, "transcode.hwaccel " + core::Quote(c.Transcode.HWAccel) +
                                          " must be auto, software, videotoolbox, nvenc, qsv, vaapi or amf");
  }
  TRY_WRAP(hwdevice::Validate(c.Transcode.HWAccel, c.Transcode.HWDevice), "transcode.device");
  if (c.Transcode.MaxCacheBytes < 0 || c.Transcode.MaxSessionBytes < 0 || c.Transcode.MinFreeBytes < 0) {
    return core::Fail(core::kInvalid, "transcode cache and free-space byte limits must not be negative");
  }
  // Allowed ranges: event_ahead from 8 s to 4 min, event_keep_behind from 0 to 4 min, bounds
  // included.
  if (c.Transcode.EventAhead < 8s || c.Transcode.EventAhead > 4min || c.Transcode.EventKeepBehind < 0s ||
      c.Transcode.EventKeepBehind > 4min) {
    return core::Fail(core::kInvalid,
                      "transcode.event_ahead must be 8s\u20134m and event_keep_behind must be 0\u20134m");
  }

  c.Cast.AppID = std::string(TrimSpace(c.Cast.AppID));
  c.Cast.URL = TrimRightSlashes(std::string(TrimSpace(c.Cast.URL)));
  if (!c.Cast.URL.empty() && !WebAddress(c.Cast.URL, false)) {
    return core::Fail(core::kInvalid, "cast.url " + core::Quote(c.Cast.URL) + " must be an address such as " +
                                          std::string(kExampleCastURL));
  }
  for (std::string& origin : c.Cast.ReceiverOrigins) {
    origin = TrimRightSlashes(std::string(TrimSpace(origin)));
    // Each origin must be a bare address, and unlike cast.url an empty one is refused.
    if (origin.empty() || !WebAddress(origin, false)) {
      return core::Fail(core::kInvalid, "cast.receiver_origins: " + core::Quote(origin) +
                                            " must be an origin such as " + std::string(kDefaultCastReceiverOrigin));
    }
  }

  // The update address is validated only when updates are enabled.
  if (c.Updates.Enabled) {
    c.Updates.URL = std::string(TrimSpace(c.Updates.URL));
    if (!WebAddress(c.Updates.URL, true)) {
      return core::Fail(core::kInvalid, "updates.url " + core::Quote(c.Updates.URL) + " must be an address such as " +
                                            std::string(kDefaultUpdatesURL));
    }
  }

  // Bare tool names are resolved against the running executable's directory.
  c.FFmpeg.FFmpeg = ResolveTool(c.FFmpeg.FFmpeg);
  c.FFmpeg.FFprobe = ResolveTool(c.FFmpeg.FFprobe);
  return {};
}

}  // namespace

// Turnstile is preferred, and an empty choice is returned when neither site key is set.
ChallengeChoice AuthConfig::Challenge() const {
  if (!Turnstile.SiteKey.empty()) return {"turnstile", Turnstile.SiteKey, Turnstile.SecretKey};
  if (!Recaptcha.SiteKey.empty()) return {"recaptcha", Recaptcha.SiteKey, Recaptcha.SecretKey};
  return {};
}

std::string Config::DBPath() const { return JoinPath(DataDir, "pellucine.db"); }

// Byte limits: 4 << 30 is 4 GiB, 512 << 20 is 512 MiB and 1 << 30 is 1 GiB. Session lifetimes:
// 720h is 30 days and 8760h is 365 days.
Config Default() {
  using namespace std::chrono_literals;
  Config c;
  c.DataDir = "./data";
  c.Port = 27587;
  c.Log = {"info", "text"};
  c.Transcode.HWAccel = "auto";
  c.Transcode.IdleTimeout = 60s;
  c.Transcode.MaxSessions = 8;
  c.Transcode.MaxDownloadSessions = 1;
  c.Transcode.MaxCacheBytes = int64_t{4} << 30;
  c.Transcode.MaxSessionBytes = int64_t{512} << 20;
  c.Transcode.MinFreeBytes = int64_t{1} << 30;
  c.Transcode.EventAhead = 32s;
  c.Transcode.EventKeepBehind = 32s;
  c.Scan.Interval = 15min;
  c.Scan.StableFor = 10s;
  c.Scan.Workers = 4;
  c.Scan.DetectSegments = true;
  c.FFmpeg = {"ffmpeg", "ffprobe"};
  c.Auth.SessionTTL = 720h;
  c.Auth.DeviceSessionTTL = 8760h;
  c.Network.AdminNetworks = {"local"};
  c.Network.Discovery = true;
  c.Cast.Enabled = true;
  c.Cast.AppID = std::string(kDefaultCastAppID);
  c.Cast.ReceiverOrigins = {std::string(kDefaultCastReceiverOrigin)};
  c.Updates.Enabled = true;
  c.Updates.URL = std::string(kDefaultUpdatesURL);
  c.Lists.Enabled = true;
  return c;
}

// Each lookup reads the process environment at call time.
EnvLookup ProcessEnv() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

// The map is captured by value, so the lookup stays valid after the caller's map is gone.
EnvLookup MapEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

core::Result<Config> Load() { return Load(ProcessEnv()); }

// Precedence is defaults, then file, then environment. PELLUCINE_DATA_DIR is read early only to
// find the default config.yaml, and ApplyEnv applies it again afterwards.
core::Result<Config> Load(const EnvLookup& env) {
  Config c = Default();
  if (auto dir = env("PELLUCINE_DATA_DIR"); dir && !dir->empty()) c.DataDir = *dir;

  std::string path;
  // PELLUCINE_CONFIG names the file directly, bypassing the data directory.
  if (auto file = env("PELLUCINE_CONFIG"); file && !file->empty()) {
    path = *file;
  } else {
    path = JoinPath(c.DataDir, "config.yaml");
  }

  std::string text;
  bool exists = true;
  // A missing file counts as an empty one; any other read error fails the load with the path.
  if (auto st = ReadWhole(path, text); !st) {
    if (!st.error().Is(core::kNotFound)) return core::WrapFail("read " + path, std::move(st).error());
    exists = false;
  }
  if (exists) TRY_WRAP(DecodeFile(text, c), "parse " + path);

  auto abs = AbsPath(path);
  // The path is recorded as given when the working directory can't be read.
  c.File = abs ? *abs : path;

  TRY(ApplyEnv(c, env));
  TRY(Finalize(c));
  return c;
}

// An empty name or one containing a slash is returned unchanged. Otherwise the executable's
// directory is searched for name and then name.exe, as a non-directory with any execute bit. For
// "ffmpeg" beside "/opt/p/bin/server" that tries /opt/p/bin/ffmpeg first. An executable without a
// slash searches ".", one directly under / searches "/", and with no match the bare name is
// returned.
std::string ResolveToolBeside(std::string_view name, std::string_view executable) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::string(name);
  if (executable.empty()) return std::string(name);
  size_t slash = executable.rfind('/');
  std::string dir = slash == std::string_view::npos ? "." : std::string(executable.substr(0, slash));
  if (dir.empty()) dir = "/";
  for (std::string candidate : {std::string(name), std::string(name) + ".exe"}) {
    std::string path = JoinPath(dir, candidate);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0) return path;
  }
  return std::string(name);
}

std::string ResolveTool(std::string_view name) {
  std::string exe(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  // readlink doesn't NUL-terminate, and a result filling the buffer may be cut short, so both that
  // and failure fall back to the bare name.
  if (n <= 0 || static_cast<size_t>(n) >= exe.size()) return ResolveToolBeside(name, "");
  exe.resize(static_cast<size_t>(n));
  return ResolveToolBeside(name, exe);
}

}  // namespace pellucine::config
