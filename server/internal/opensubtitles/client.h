// The server's client for the OpenSubtitles REST API: sign-in with the
// server's provider account, subtitle searches, downloads, the account's
// quota, and the file hash the provider matches files by. One Client serves
// the whole process; every request but the file fetch waits for one shared
// token bucket. The password goes only into the sign-in body: no error, log
// line or answer of this package carries it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/wait_clock.h"
#include "httpx/client.h"
#include "httpx/limiter.h"

namespace pellucine::opensubtitles {

inline constexpr core::Code kErrProviderNoKey{"opensubtitles: no API key in this build"};
inline constexpr core::Code kErrQuotaUsedUp{"opensubtitles: download quota used up"};
inline constexpr core::Code kErrSignInFailed{"opensubtitles: sign-in failed"};

// The provider's REST root and web domain.
inline constexpr std::string_view kDefaultOrigin = "https://api.opensubtitles.com";
inline constexpr std::string_view kDefaultBaseURL = "https://api.opensubtitles.com/api/v1";
inline constexpr std::string_view kWebDomain = "opensubtitles.com";

inline constexpr int64_t kMaxReply = 4 << 20;  // API replies
inline constexpr int64_t kMaxFile = 8 << 20;   // subtitle files
inline constexpr std::chrono::hours kTokenLife{23};

// The download quota is used up. Tests as kErrQuotaUsedUp; its text is
// "opensubtitles: " and the provider's message. Recover with
// err.As<QuotaError>().
struct QuotaError {
  std::string Message{};
  core::TimePoint ResetAt{};  // zero when the provider named none
};
core::Error MakeQuotaError(std::string message, core::TimePoint reset_at);

// What is known of the provider account's quota.
struct ProviderAccount {
  std::string Level{};
  bool VIP = false;
  int64_t AllowedDownloads = 0;
  int64_t RemainingDownload = -1;  // -1 until the provider has reported it
  core::TimePoint ResetAt{};       // zero: none
};

// The API's record of ProviderAccount: member order, omit rules, doc texts.
template <template <class> class R>
void Describe(R<ProviderAccount>& r) {
  r.Name("ProviderAccount", "opensubtitles");
  r.Field("level", &ProviderAccount::Level);
  r.Field("vip", &ProviderAccount::VIP);
  r.Field("allowedDownloads", &ProviderAccount::AllowedDownloads);
  r.Field("remainingDownloads", &ProviderAccount::RemainingDownload);
  r.Field("resetAt", &ProviderAccount::ResetAt, {.omit_empty = true});
}

// One search hit.
struct Result {
  int64_t FileID = 0;  // the handle for a download
  std::string Language{};
  std::string Release{};
  bool HearingImpaired = false;
  bool ForeignPartsOnly = false;
  bool HashMatch = false;
  bool Trusted = false;
  bool AITranslated = false;
  bool MachineTranslated = false;  // never set in kept results
  int64_t Downloads = 0;
  double FPS = 0;
  core::TimePoint Uploaded{};
};

struct SearchQuery {
  int64_t TMDBID = 0;
  std::string IMDbID{};
  int64_t ParentTMDBID = 0;
  int64_t Season = 0;
  int64_t Episode = 0;
  std::string Query{};
  int64_t Year = 0;
  std::string MovieHash{};
  std::vector<std::string> Languages{};
};

struct FileDownload {
  std::string Bytes{};
  std::string FileName{};
  int64_t Remaining = 0;
  core::TimePoint ResetAt{};
};

class Client {
 public:
  // Use NewWith.
  Client(std::string api_key, std::string user_agent, std::string base_url, std::shared_ptr<httpx::Limiter> limiter,
         std::shared_ptr<const httpx::Client> http, std::shared_ptr<const httpx::Client> files,
         const core::WaitClock* clock);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Configured() const { return !apiKey_.empty(); }
  // A new account (an empty user name: none) forgets the token, the recorded
  // refusal and the known account; the same account changes nothing.
  void SetCredentials(std::string_view username, std::string_view password);
  std::string Username() const;
  // Signs in with the given account, leaving this client's own state alone;
  // shares its HTTP clients and token bucket.
  core::Status Verify(const core::Context& ctx, std::string_view username, std::string_view password) const;

  // Hits without two-file or machine-translated entries: hash matches first,
  // then trusted uploads, then those not AI-translated, then most downloaded.
  core::Result<std::vector<Result>> Search(const core::Context& ctx, const SearchQuery& q);
  // The subtitle file of a provider file id; QuotaError when the quota is used up.
  core::Result<FileDownload> Download(const core::Context& ctx, int64_t file_id);
  // The account's quota, asked of the provider and kept; none without an account.
  core::Result<std::optional<ProviderAccount>> Status(const core::Context& ctx);
  // What is known of the account, without asking.
  std::optional<ProviderAccount> Cached() const;

  const std::string& BaseURL() const { return baseURL_; }

 private:
  struct SignIn {
    std::string token;
    std::string base;
  };
  core::Result<SignIn> login(const core::Context& ctx);
  core::Status send(const core::Context& ctx, const std::string& method, const std::string& url,
                    const std::string& token, const nlohmann::json* body, nlohmann::json* reply) const;
  core::Status do_(const core::Context& ctx, const std::string& method, const std::string& path, bool strict,
                   const nlohmann::json* body, nlohmann::json* reply);
  core::Result<std::string> fetch(const core::Context& ctx, const std::string& link) const;

  const std::string apiKey_;
  const std::string userAgent_;
  const std::string baseURL_;
  const std::shared_ptr<const httpx::Client> http_;
  const std::shared_ptr<const httpx::Client> files_;  // the download links: https only, few redirects
  const std::shared_ptr<httpx::Limiter> limiter_;
  const core::WaitClock& clock_;

  mutable std::mutex mu_;
  std::string username_;
  std::string password_;
  std::string token_;
  core::TimePoint tokenAt_{};
  std::string apiBase_;
  std::optional<core::Error> signIn_;
  std::optional<ProviderAccount> account_;
};

// The key is trimmed; an empty base URL is the provider's REST root; trailing
// "/" are cut. No limiter: a new one of 4 a second with a burst of 4. No
// clock: the system clock (it times the token's age and a limiter of its own).
std::shared_ptr<Client> NewWith(std::string_view api_key, std::string_view user_agent, std::string_view base_url,
                                std::shared_ptr<httpx::Limiter> limiter, const core::WaitClock* clock = nullptr);

// False for an absent client, else whether it has a key.
bool Configured(const Client* c);

// The movie hash of a local file: empty for 128 KiB or less and for
// 9,000,000,000 bytes or more.
core::Result<std::string> Hash(const std::string& path);

// The API root that a sign-in's reply names (its "base_url"): a bare host
// name, with an optional port, under the provider's own origin only; any
// other value keeps base_url.
std::string SignedInBase(const std::string& base_url, const std::string& reply_host);

// Whether the server fetches a download link: https without user
// information, or http when the configured root is itself http.
bool LinkAllowed(const std::string& link, bool allow_http);

}  // namespace pellucine::opensubtitles
