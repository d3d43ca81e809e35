/*
 * Talks to the subtitle provider's REST API. Every API call goes through do_, which decides
 * whether a sign-in is needed and asks login for a cached or fresh token, then hands the request
 * to send. send waits on the shared limiter, sends the request and turns any status from 300 up
 * into a typed StatusError. The token, its age, the signed-in API root, a recorded sign-in refusal
 * and the known account all live behind mu_, and SetCredentials resets them together. Download
 * first asks the API for a link, then fetch retrieves that link with a separate HTTP client that
 * sends no key, and Hash computes the provider's movie hash from a local file.
 */
#include "opensubtitles/client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/os_error.h"
#include "core/text.h"
#include "core/time_text.h"
#include "httpx/helpers.h"

namespace pellucine::opensubtitles {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// An error reply of the provider: "opensubtitles: HTTP <code>: <message>".
struct StatusError {
  int Code = 0;
  std::string Message{};
  // Parsed from the reply's "reset_time_utc"; the zero time when the reply has none or it cannot
  // be read.
  core::TimePoint ResetAt{};
};

// The provider's message is kept apart from the full text, so login and Download can reuse its own
// words; e.g. code 500 and "boom" give the text "opensubtitles: HTTP 500: boom".
core::Error MakeStatusError(int code, std::string message, core::TimePoint reset_at) {
  std::string text = "opensubtitles: HTTP " + std::to_string(code) + ": " + message;
  return core::Error::Typed(StatusError{code, std::move(message), reset_at}, std::move(text));
}

// Null for any error not made by MakeStatusError, such as a transport failure or a refused
// sign-in.
const StatusError* AsStatus(const core::Error& e) { return e.As<StatusError>(); }

// Reply keys are matched without regard to letter case; an exact match wins.
const Json* Member(const Json& obj, std::string_view key) {
  // Non-objects (arrays, strings, a discarded parse) have no members, so every accessor below
  // yields its default for them.
  if (!obj.is_object()) return nullptr;
  if (auto it = obj.find(key); it != obj.end()) return &*it;
  // The fallback walks keys in the object's iteration order and returns the first whose ASCII
  // letters match ignoring case, e.g. "Message" for "message".
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (core::EqualFoldASCII(it.key(), key)) return &it.value();
  }
  return nullptr;
}

std::string Text(const Json& obj, std::string_view key) {
  const Json* v = Member(obj, key);
  // Any non-string value, such as a number, gives the empty string, not its text.
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t Int(const Json& obj, std::string_view key) {
  const Json* v = Member(obj, key);
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  // Floats are truncated toward zero, so 3.9 gives 3; strings, booleans and absent keys give 0.
  if (v->is_number_float()) return static_cast<int64_t>(v->get<double>());
  return 0;
}

double Real(const Json& obj, std::string_view key) {
  const Json* v = Member(obj, key);
  // Integers count as numbers here and are widened to double; anything else is 0.
  return v && v->is_number() ? v->get<double>() : 0;
}

bool Flag(const Json& obj, std::string_view key) {
  const Json* v = Member(obj, key);
  // True only for a JSON true; a string "true" or the number 1 is false.
  return v && v->is_boolean() && v->get<bool>();
}

// An empty or unreadable time is the zero time.
core::TimePoint Time(const Json& obj, std::string_view key) {
  return core::ParseRFC3339(Text(obj, key)).value_or(core::TimePoint{});
}

std::string Lower(std::string_view s) {
  std::string out;
  // Lower-cases with ICU's root locale, so letters beyond ASCII are handled too; as the search
  // test shows, "Große" becomes "große" and stays UTF-8.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// A form query: keys in ascending order, values percent-encoded, a blank as "+".
std::string EncodeForm(const std::map<std::string, std::string>& values) {
  // Each piece is percent-encoded, then every "%20" is rewritten as "+"; e.g. "teil 2" becomes
  // "teil+2".
  auto enc = [](std::string_view s) {
    std::string e = core::PercentEncode(s);
    std::string out;
    for (size_t i = 0; i < e.size(); ++i) {
      if (e.compare(i, 3, "%20") == 0) {
        out += '+';
        // Skips the remaining "20" of the matched escape.
        i += 2;
      } else {
        out += e[i];
      }
    }
    return out;
  };
  std::string out;
  // std::map iterates in ascending key order, so equal inputs always give the same query text;
  // e.g. moviehash comes before tmdb_id.
  for (const auto& [k, v] : values) {
    if (!out.empty()) out += '&';
    out += enc(k) + "=" + enc(v);
  }
  return out;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains from is not scanned
  // again; e.g. "en%2Cfr" becomes "en,fr".
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// The download links are fetched by the server itself: only to https
// addresses (http while the configured root is itself http), a few hops.
httpx::RedirectPolicy LinkRedirects(bool allow_http) {
  // The policy judges each redirect target: via lists the addresses already visited, so the chain
  // stops once more than three are recorded. Each next address must also pass LinkAllowed under
  // the same http rule as the first link.
  return [allow_http](const std::string& next, const std::vector<std::string>& via) -> core::Status {
    if (via.size() > 3) return core::Fail("opensubtitles: download link: too many redirects");
    if (!LinkAllowed(next, allow_http)) return core::Fail("opensubtitles: download link: redirect refused");
    return {};
  };
}

// Compares only the first seven characters, ignoring case; substr clamps, so a shorter string
// simply fails.
bool IsHTTP(std::string_view url) { return core::AsciiLower(url.substr(0, 7)) == "http://"; }

}  // namespace

// Tagging with kErrQuotaUsedUp lets callers test with Is, while the QuotaError payload keeps the
// provider's message and reset time.
core::Error MakeQuotaError(std::string message, core::TimePoint reset_at) {
  std::string text = "opensubtitles: " + message;
  return core::Error::Typed(QuotaError{std::move(message), reset_at}, std::move(text), &kErrQuotaUsedUp);
}

bool LinkAllowed(const std::string& link, bool allow_http) {
  // Only absolute URIs parse here, so a relative path such as "/relative" is refused.
  auto u = boost::urls::parse_absolute_uri(link);
  if (!u) return false;
  // The scheme is compared ignoring case, so "HTTPS" counts as https.
  std::string scheme = core::AsciiLower(u->scheme());
  if (scheme != "https" && !(allow_http && scheme == "http")) return false;
  return !u->has_userinfo() && !u->encoded_host().empty();
}

std::string SignedInBase(const std::string& base_url, const std::string& reply_host) {
  // Only a client whose configured root starts with the provider's default origin follows the
  // reply; any other root, such as a local test server, keeps base_url.
  if (!base_url.starts_with(kDefaultOrigin) || reply_host.empty()) return base_url;
  std::string host = reply_host;
  if (host.starts_with("https://")) host.erase(0, 8);
  if (host.ends_with('/')) host.pop_back();
  // The host receives the API key and the token: a bare name, nothing else.
  static const RE2 kHost(R"(^[A-Za-z0-9.-]+(:[0-9]{1,5})?$)");
  // The pattern admits only letters, digits, dots and hyphens with an optional port of one to five
  // digits, so paths, queries, "@" and a port like 99999999 fall back to base_url; ".." is checked
  // separately because the pattern alone lets it through.
  if (!RE2::FullMatch(host, kHost) || host.find("..") != std::string::npos) return base_url;
  return "https://" + host + "/api/v1";
}

// The key is trimmed, so a key of blanks leaves the client unconfigured. clock_ is a reference, so
// a given clock must outlive the client; without one the system clock's shared instance is used.
Client::Client(std::string api_key, std::string user_agent, std::string base_url,
               std::shared_ptr<httpx::Limiter> limiter, std::shared_ptr<const httpx::Client> http,
               std::shared_ptr<const httpx::Client> files, const core::WaitClock* clock)
    : apiKey_(core::Trim(api_key)),
      userAgent_(std::move(user_agent)),
      baseURL_(std::move(base_url)),
      http_(std::move(http)),
      files_(std::move(files)),
      limiter_(std::move(limiter)),
      clock_(clock ? *clock : core::SystemWaitClock::Instance()) {}

std::shared_ptr<Client> NewWith(std::string_view api_key, std::string_view user_agent, std::string_view base_url,
                                std::shared_ptr<httpx::Limiter> limiter, const core::WaitClock* clock) {
  // Trailing slashes are cut so that paths such as "/login" can be appended directly.
  std::string base(base_url.empty() ? kDefaultBaseURL : base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The default limiter shares the given clock, so a manual clock also drives its waits.
  if (!limiter) limiter = std::make_shared<httpx::Limiter>(4, 4, clock);
  auto http = std::make_shared<const httpx::Client>(
      httpx::ClientOptions{.Timeout = 20s, .UserAgent = std::string(user_agent)});
  // Only the file client gets the redirect policy; it allows http links only when the API root
  // itself is http.
  auto files = std::make_shared<const httpx::Client>(httpx::ClientOptions{
      .Timeout = 20s, .CheckRedirect = LinkRedirects(IsHTTP(base)), .UserAgent = std::string(user_agent)});
  return std::make_shared<Client>(std::string(api_key), std::string(user_agent), std::move(base), std::move(limiter),
                                  std::move(http), std::move(files), clock);
}

// Accepts null so callers can test an absent client in one step.
bool Configured(const Client* c) { return c != nullptr && c->Configured(); }

void Client::SetCredentials(std::string_view username, std::string_view password) {
  std::string user(core::Trim(username));
  std::lock_guard lock(mu_);
  // Setting the same account again returns early, which keeps a recorded refusal and a live token
  // in place.
  if (user == username_ && password == password_) return;
  username_ = std::move(user);
  password_ = std::string(password);
  // All sign-in state belongs to the previous account, so the token, its age, the API root, the
  // refusal and the known account are dropped together.
  token_.clear();
  tokenAt_ = {};
  apiBase_.clear();
  signIn_.reset();
  account_.reset();
}

std::string Client::Username() const {
  std::lock_guard lock(mu_);
  return username_;
}

std::optional<ProviderAccount> Client::Cached() const {
  std::lock_guard lock(mu_);
  return account_;
}

core::Status Client::Verify(const core::Context& ctx, std::string_view username, std::string_view password) const {
  // Fails before any request when there is no key.
  if (!Configured()) return core::Fail(kErrProviderNoKey);
  // The probe is a separate client over the same key, root, HTTP clients, limiter and clock. Its
  // token and any refusal vanish with it, so this client's own sign-in is untouched. With an empty
  // user name, login returns without a request and Verify succeeds.
  Client probe(apiKey_, userAgent_, baseURL_, limiter_, http_, files_, &clock_);
  probe.SetCredentials(username, password);
  auto signed_in = TRY(probe.login(ctx));
  (void)signed_in;
  return {};
}

core::Status Client::send(const core::Context& ctx, const std::string& method, const std::string& url,
                          const std::string& token, const Json* body, Json* reply) const {
  // Every API request waits for the shared limiter first; a context that ends during the wait
  // fails the call before anything is sent.
  TRY(limiter_->Wait(ctx));
  httpx::Request req;
  req.Method = method;
  req.URL = url;
  req.Header = {{"Api-Key", apiKey_}, {"User-Agent", userAgent_}, {"Accept", "application/json"}};
  if (body) {
    req.Header.emplace_back("Content-Type", "application/json");
    // Compact JSON; invalid UTF-8 in strings is replaced instead of throwing.
    req.Body = body->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // Anonymous calls pass an empty token and get no Authorization header.
  if (!token.empty()) req.Header.emplace_back("Authorization", "Bearer " + token);
  auto resp = http_->Do(ctx, req, kMaxReply);
  // Transport errors are redacted before they are returned, which keeps the query text out of the
  // message.
  if (!resp) return std::unexpected(httpx::Redact(resp.error()));
  // Only statuses below 300 succeed; a 3xx that reaches here is reported as an error like any
  // other.
  if (resp->StatusCode < 300) {
    if (!reply) return {};
    *reply = Json::parse(core::ValidUTF8(resp->Body), nullptr, false);
    if (reply->is_discarded()) return core::Fail("opensubtitles: the reply is not JSON");
    return {};
  }
  // The error body may be anything; a non-JSON body parses to a discarded value, and Member treats
  // that as having no keys.
  Json err = Json::parse(core::ValidUTF8(resp->Body), nullptr, false);
  std::string message = Text(err, "message");
  // The message is chosen in order: the "message" string, then the string entries of "errors"
  // joined with "; ", then the first 200 bytes of the trimmed body; e.g. an empty message with
  // errors ["first","second"] gives "first; second".
  if (message.empty()) {
    std::vector<std::string> texts;
    if (const Json* list = Member(err, "errors"); list && list->is_array()) {
      for (const auto& e : *list) {
        if (e.is_string()) texts.push_back(e.get<std::string>());
      }
    }
    message = core::Join(texts, "; ");
  }
  if (message.empty()) message = core::ValidUTF8(core::TrimSpace(resp->Body).substr(0, 200));
  return std::unexpected(MakeStatusError(resp->StatusCode, std::move(message), Time(err, "reset_time_utc")));
}

core::Result<Client::SignIn> Client::login(const core::Context& ctx) {
  std::string user, pass;
  {
    std::lock_guard lock(mu_);
    // Without an account no sign-in happens: the empty token makes the call anonymous against the
    // configured root.
    if (username_.empty()) return SignIn{"", baseURL_};
    // A recorded refusal is returned without asking the provider again until SetCredentials
    // changes the account.
    if (signIn_) return std::unexpected(*signIn_);
    // A token younger than kTokenLife is reused with the API root it came with; at exactly 23
    // hours it is renewed.
    if (!token_.empty() && clock_.Now() - tokenAt_ < kTokenLife) return SignIn{token_, apiBase_};
    // The credentials are copied so that the network call runs without holding mu_.
    user = username_;
    pass = password_;
  }
  // Called only while mu_ is held; it tells whether SetCredentials changed the account during the
  // request, in which case nothing learnt here is stored.
  auto unchanged = [&] { return username_ == user && password_ == pass; };
  Json body{{"username", user}, {"password", pass}};
  Json reply;
  if (auto st = send(ctx, "POST", baseURL_ + "/login", "", &body, &reply); !st) {
    const StatusError* se = AsStatus(st.error());
    // Only 400 and 401 mean the account was refused; transport failures and other statuses are
    // returned unrecorded, so the next call tries again.
    if (!se || (se->Code != 400 && se->Code != 401)) return std::unexpected(st.error());
    // The refusal carries the provider's message but not the password.
    core::Error refused(kErrSignInFailed, std::string(kErrSignInFailed.text) + ": " + se->Message);
    std::lock_guard lock(mu_);
    if (unchanged()) signIn_ = refused;
    return std::unexpected(std::move(refused));
  }
  std::string token = Text(reply, "token");
  // A success without a token is refused but not recorded, so the next call signs in again.
  if (token.empty()) return core::Fail(kErrSignInFailed, std::string(kErrSignInFailed.text) + ": no token");
  std::string base = SignedInBase(baseURL_, Text(reply, "base_url"));
  std::lock_guard lock(mu_);
  if (unchanged()) {
    token_ = token;
    tokenAt_ = clock_.Now();
    apiBase_ = base;
    // The sign-in reply only fills in an account not yet known; one learnt by Status is kept. Its
    // remaining downloads stay -1, since this reply does not report them.
    if (!account_) {
      const Json* u = Member(reply, "user");
      ProviderAccount a;
      if (u) {
        a.Level = Text(*u, "level");
        a.VIP = Flag(*u, "vip");
        a.AllowedDownloads = Int(*u, "allowed_downloads");
      }
      account_ = std::move(a);
    }
  }
  return SignIn{std::move(token), std::move(base)};
}

core::Status Client::do_(const core::Context& ctx, const std::string& method, const std::string& path, bool strict,
                         const Json* body, Json* reply) {
  // At most two passes: the loop continues only after a 401 on a first attempt made with a token.
  for (int attempt = 0;; ++attempt) {
    std::string root = baseURL_;
    std::string token;
    bool has_user = false;
    {
      std::lock_guard lock(mu_);
      // Whether an account is set is read fresh on each pass.
      has_user = !username_.empty();
    }
    // Strict calls need a signed-in account and fail with the sign-in error. Other calls use the
    // account when there is one, and fall back to an anonymous request on the configured root when
    // the sign-in fails.
    if (strict || has_user) {
      auto in = login(ctx);
      if (in) {
        token = std::move(in->token);
        root = std::move(in->base);
      } else if (strict) {
        return std::unexpected(in.error());
      }
    }
    auto st = send(ctx, method, root + path, token, body, reply);
    // A 401 on a token means the provider no longer accepts it. The cached token is cleared only
    // if it is still the one sent, so a token another caller has just renewed survives, and the
    // second pass signs in again. Without a token, or on the second pass, the error is returned as
    // it is.
    if (attempt == 0 && !token.empty() && !st) {
      if (const StatusError* se = AsStatus(st.error()); se && se->Code == 401) {
        std::lock_guard lock(mu_);
        if (token_ == token) token_.clear();
        continue;
      }
    }
    return st;
  }
}

core::Result<std::vector<Result>> Client::Search(const core::Context& ctx, const SearchQuery& q) {
  if (!Configured()) return core::Fail(kErrProviderNoKey);
  std::map<std::string, std::string> values;
  if (!q.Languages.empty()) {
    // Sorting makes the same set of languages give the same query, e.g. {"fr","en"} gives "en,fr".
    std::vector<std::string> langs = q.Languages;
    std::sort(langs.begin(), langs.end());
    values["languages"] = core::AsciiLower(core::Join(langs, ","));
  }
  if (!q.MovieHash.empty()) values["moviehash"] = core::AsciiLower(q.MovieHash);
  // The identifiers are exclusive, in this order: an episode's parent TMDB id, a TMDB id, an IMDb
  // id, then free text with year, season and episode. A higher one drops the rest, while hash and
  // languages are sent in every branch.
  if (q.ParentTMDBID > 0) {
    values["parent_tmdb_id"] = std::to_string(q.ParentTMDBID);
    if (q.Season > 0) values["season_number"] = std::to_string(q.Season);
    if (q.Episode > 0) values["episode_number"] = std::to_string(q.Episode);
    values["type"] = "episode";
  } else if (q.TMDBID > 0) {
    values["tmdb_id"] = std::to_string(q.TMDBID);
    values["type"] = "movie";
  } else if (!q.IMDbID.empty()) {
    // An IMDb id is sent as a bare number: "TT0012345" loses "tt" and its leading zeros and
    // becomes "12345".
    std::string id = core::AsciiLower(q.IMDbID);
    if (id.starts_with("tt")) id.erase(0, 2);
    // An id made only of zeros erases to empty.
    id.erase(0, id.find_first_not_of('0') == std::string::npos ? id.size() : id.find_first_not_of('0'));
    int64_t n = 0;
    // Up to 18 digits always fit in int64_t, so stoll cannot overflow; anything else, or zero,
    // sends no imdb_id.
    bool digits = !id.empty() && id.size() <= 18 &&
                  std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) n = std::stoll(id);
    if (n > 0) values["imdb_id"] = std::to_string(n);
  } else {
    if (!q.Query.empty()) values["query"] = Lower(q.Query);
    if (q.Year > 0) values["year"] = std::to_string(q.Year);
    if (q.Season > 0) values["season_number"] = std::to_string(q.Season);
    if (q.Episode > 0) values["episode_number"] = std::to_string(q.Episode);
  }
  Json reply;
  // Commas are restored after encoding, which keeps language lists readable and also leaves a
  // comma in the free text literal.
  TRY(do_(ctx, "GET", "/subtitles?" + ReplaceAll(EncodeForm(values), "%2C", ","), false, nullptr, &reply));

  std::vector<Result> out;
  const Json* data = Member(reply, "data");
  if (data && data->is_array()) {
    for (const auto& entry : *data) {
      const Json* attrs = Member(entry, "attributes");
      // Entries without an attributes object are skipped.
      if (!attrs || !attrs->is_object()) continue;
      const Json* files = Member(*attrs, "files");
      // Only entries with exactly one file are kept, since a Result holds one file id.
      if (!files || !files->is_array() || files->size() != 1) continue;
      if (Flag(*attrs, "machine_translated")) continue;
      const Json& file = files->front();
      Result r;
      r.FileID = Int(file, "file_id");
      r.Language = Text(*attrs, "language");
      r.Release = Text(*attrs, "release");
      // Without a release name, the file name stands in.
      if (r.Release.empty()) r.Release = Text(file, "file_name");
      r.HearingImpaired = Flag(*attrs, "hearing_impaired");
      r.ForeignPartsOnly = Flag(*attrs, "foreign_parts_only");
      r.HashMatch = Flag(*attrs, "moviehash_match");
      r.Trusted = Flag(*attrs, "from_trusted");
      r.AITranslated = Flag(*attrs, "ai_translated");
      r.Downloads = Int(*attrs, "download_count");
      r.FPS = Real(*attrs, "fps");
      r.Uploaded = Time(*attrs, "upload_date");
      out.push_back(std::move(r));
    }
  }
  // A stable sort, so equal entries keep the provider's order; e.g. two entries with 10 downloads
  // stay as listed.
  std::stable_sort(out.begin(), out.end(), [](const Result& a, const Result& b) {
    if (a.HashMatch != b.HashMatch) return a.HashMatch;
    if (a.Trusted != b.Trusted) return a.Trusted;
    if (a.AITranslated != b.AITranslated) return !a.AITranslated;
    return a.Downloads > b.Downloads;
  });
  return out;
}

core::Result<std::string> Client::fetch(const core::Context& ctx, const std::string& link) const {
  // The link comes from the provider's reply, so it is checked with the same http rule that the
  // redirect policy uses.
  if (!LinkAllowed(link, IsHTTP(baseURL_))) return core::Fail("opensubtitles: download link refused");
  httpx::Request req;
  req.URL = link;
  // Only the User-Agent is sent: neither the API key nor the token goes to the link's host.
  req.Header = {{"User-Agent", userAgent_}};
  // files_ applies the redirect policy, and kMaxFile caps the body; a larger file fails with the
  // httpx size error.
  auto resp = files_->Do(ctx, req, kMaxFile);
  if (!resp) return std::unexpected(httpx::Redact(resp.error()));
  // Only 200 is accepted; any other status, including other 2xx, is an error.
  if (resp->StatusCode != 200) {
    return core::Fail("opensubtitles: download link: HTTP " + std::to_string(resp->StatusCode));
  }
  return std::move(resp->Body);
}

core::Result<FileDownload> Client::Download(const core::Context& ctx, int64_t file_id) {
  if (!Configured()) return core::Fail(kErrProviderNoKey);
  Json body{{"file_id", file_id}};
  Json reply;
  // Downloads are strict: without a working sign-in, no download request is sent.
  if (auto st = do_(ctx, "POST", "/download", true, &body, &reply); !st) {
    // A 406 is the provider's quota refusal and becomes a QuotaError with its message and reset
    // time.
    if (const StatusError* se = AsStatus(st.error()); se && se->Code == 406) {
      return std::unexpected(MakeQuotaError(se->Message, se->ResetAt));
    }
    return std::unexpected(st.error());
  }
  std::string link = Text(reply, "link");
  core::TimePoint reset = Time(reply, "reset_time_utc");
  // A successful reply without a link also means the quota is spent; its message and reset time go
  // into the QuotaError, and no file is fetched.
  if (link.empty()) return std::unexpected(MakeQuotaError(Text(reply, "message"), reset));
  FileDownload d;
  // The file is fetched before anything is recorded, so a failed fetch leaves the known account
  // unchanged.
  d.Bytes = TRY(fetch(ctx, link));
  d.FileName = Text(reply, "file_name");
  d.Remaining = Int(reply, "remaining");
  d.ResetAt = reset;
  std::lock_guard lock(mu_);
  // The remaining count updates only an account that is already known; an anonymous client keeps
  // none.
  if (account_) {
    account_->RemainingDownload = d.Remaining;
    account_->ResetAt = d.ResetAt;
  }
  return d;
}

core::Result<std::optional<ProviderAccount>> Client::Status(const core::Context& ctx) {
  if (!Configured()) return core::Fail(kErrProviderNoKey);
  // Without an account there is nothing to ask, and no request is made.
  if (Username().empty()) return std::optional<ProviderAccount>();
  Json reply;
  TRY(do_(ctx, "GET", "/infos/user", true, nullptr, &reply));
  ProviderAccount a;
  // A reply without "data" still yields an account, with defaults such as -1 remaining.
  if (const Json* data = Member(reply, "data")) {
    a.Level = Text(*data, "level");
    a.VIP = Flag(*data, "vip");
    a.AllowedDownloads = Int(*data, "allowed_downloads");
    a.RemainingDownload = Int(*data, "remaining_downloads");
    a.ResetAt = Time(*data, "reset_time_utc");
  }
  std::lock_guard lock(mu_);
  // Replaces the known account entirely.
  account_ = a;
  return std::optional<ProviderAccount>(std::move(a));
}

// ---------------------------------------------------------------- file hash

core::Result<std::string> Hash(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from passing to child processes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(core::PathError("open", path, errno));
  // Closes the descriptor on every return below, errors included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::Fail(core::PathError("stat", path, errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  constexpr uint64_t kBlock = 65536;
  // Files of at most two blocks (128 KiB), and files of 9,000,000,000 bytes or more, have no hash;
  // the empty string is a success, not an error.
  if (size <= 2 * kBlock || size >= 9000000000ULL) return std::string();
  // The hash starts from the file size and adds the first and the last 64 KiB as 64-bit words;
  // unsigned addition wraps modulo 2^64.
  uint64_t sum = size;
  std::vector<unsigned char> buf(kBlock);
  // Since the size exceeds two blocks, the two ranges never overlap.
  for (uint64_t offset : {uint64_t{0}, size - kBlock}) {
    size_t got = 0;
    while (got < kBlock) {
      ssize_t n = ::pread(fd, buf.data() + got, kBlock - got, static_cast<off_t>(offset + got));
      // An interrupted read is retried.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return core::Fail(core::PathError("read", path, errno));
      if (n == 0) break;  // end of file: the rest counts as zeros
      got += static_cast<size_t>(n);
    }
    // A short read leaves the rest of the buffer zero, as if the file held zeros there.
    std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end(), 0);
    for (size_t i = 0; i < kBlock; i += 8) {
      uint64_t word = 0;
      // Bytes are assembled little-endian: the first byte of each group is the lowest, whatever
      // the host's order.
      for (int b = 7; b >= 0; --b) word = (word << 8) | buf[i + static_cast<size_t>(b)];
      sum += word;
    }
  }
  char hex[17];
  // Sixteen lower-case hex digits with leading zeros; e.g. a sum of 131073 gives
  // "0000000000020001".
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum));
  return std::string(hex);
}

}  // namespace pellucine::opensubtitles
