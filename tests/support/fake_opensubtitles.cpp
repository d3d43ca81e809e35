/*
 * Imitates a subtitle REST API through one locked handler, Answer, on a local HTTP server. Every
 * request is logged with its path stripped of the /api/v1 prefix and query, and may then wait in a
 * hold until Release. It is answered by a scripted reply if one is queued. Otherwise the checks
 * run in order: file downloads, then key and token checks, then sign-in, search, download links
 * and quota. Sign-in hands out tokens that later requests must present, and downloads spend the
 * shared quota with links pointing back at this server's /files path.
 */
#include "support/fake_opensubtitles.h"

#include <strings.h>

#include <nlohmann/json.hpp>

namespace pellucine::testsupport {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kRoot = "/api/v1";

FakeResponse JSONReply(int status, const Json& body) {
  return FakeResponse{status, {{"Content-Type", "application/json"}}, body.dump()};
}

}  // namespace

// Header names compare without case, so "api-key" finds "Api-Key"; the first match wins.
std::optional<std::string> FakeOpenSubtitles::Logged::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && ::strncasecmp(k.c_str(), name.data(), name.size()) == 0) return v;
  }
  return std::nullopt;
}

FakeOpenSubtitles::FakeOpenSubtitles() {
  // Also sets the default quota message, which the field itself leaves empty.
  SetRemaining(100);
  server_ = std::make_unique<FakeHttpServer>([this](const FakeRequest& req) { return Answer(req); });
}

FakeOpenSubtitles::~FakeOpenSubtitles() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_.reset();  // joins the connection threads, held ones included
}

// Clients get the prefixed base while file links use URL without it; Answer accepts both forms.
std::string FakeOpenSubtitles::BaseURL() const { return server_->URL(kRoot); }
std::string FakeOpenSubtitles::URL(const std::string& path) const { return server_->URL(path); }

void FakeOpenSubtitles::AddAccount(const std::string& username, const std::string& password) {
  std::lock_guard lock(mu_);
  accounts_[username] = password;
}

void FakeOpenSubtitles::SetLoginBaseURL(const std::string& host) {
  std::lock_guard lock(mu_);
  login_base_ = host;
}

// issued_ keeps counting, so tokens from later sign-ins never equal expired ones.
void FakeOpenSubtitles::ExpireTokens() {
  std::lock_guard lock(mu_);
  tokens_.clear();
}

void FakeOpenSubtitles::SetResults(std::vector<Sub> results) {
  std::lock_guard lock(mu_);
  results_ = std::move(results);
}

void FakeOpenSubtitles::SetQuotaReset(const std::string& reset) {
  std::lock_guard lock(mu_);
  quota_reset_ = reset;
}

void FakeOpenSubtitles::SetRemaining(int64_t remaining, const std::string& message) {
  std::lock_guard lock(mu_);
  remaining_ = remaining;
  quota_message_ = message;
}

void FakeOpenSubtitles::SetLink(const std::string& link) {
  std::lock_guard lock(mu_);
  link_ = link;
}

void FakeOpenSubtitles::SetFile(int64_t file_id, std::string body) {
  std::lock_guard lock(mu_);
  files_[file_id] = std::move(body);
}

std::string FakeOpenSubtitles::FileText(int64_t file_id) {
  return "1\n00:00:01,000 --> 00:00:02,000\nSubtitle " + std::to_string(file_id) + "\n";
}

void FakeOpenSubtitles::Script(const std::string& path, std::vector<FakeResponse> replies) {
  std::lock_guard lock(mu_);
  scripts_[path] = std::move(replies);
}

void FakeOpenSubtitles::Hold(const std::string& path) {
  std::lock_guard lock(mu_);
  held_.insert(path);
}

void FakeOpenSubtitles::Release(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    held_.erase(path);
  }
  // Woken held requests recheck held_, so only those of this path go on.
  cv_.notify_all();
}

void FakeOpenSubtitles::WaitHeld(const std::string& path, int n) {
  std::unique_lock lock(mu_);
  // Answer raises waiting_ and notifies before it blocks, so this returns once n requests to path
  // are parked, or at shutdown.
  cv_.wait(lock, [&] { return stopping_ || waiting_[path] >= n; });
}

std::vector<FakeOpenSubtitles::Logged> FakeOpenSubtitles::Requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

int FakeOpenSubtitles::Count(const std::string& path) const {
  std::lock_guard lock(mu_);
  int n = 0;
  // An exact path match against the log: "/files/7.srt" and "/files/8.srt" count apart.
  for (const auto& l : log_) n += l.path == path;
  return n;
}

int FakeOpenSubtitles::APICount() const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& l : log_) n += !l.path.starts_with("/files/");
  return n;
}

FakeResponse FakeOpenSubtitles::Answer(const FakeRequest& req) {
  size_t qmark = req.target.find('?');
  std::string path = req.target.substr(0, qmark);
  std::string query = qmark == std::string::npos ? "" : req.target.substr(qmark + 1);
  // Both "/api/v1/login" and "/login" become "/login".
  if (path.starts_with(kRoot)) path.erase(0, kRoot.size());

  // The lock is held through the whole answer; the hold's wait releases it while the request is
  // parked.
  std::unique_lock lock(mu_);
  log_.push_back(Logged{req.method, path, query, req.headers, req.body});
  if (held_.contains(path)) {
    ++waiting_[path];
    cv_.notify_all();
    // The request is already logged, so Requests and Count see it while it waits.
    cv_.wait(lock, [&] { return stopping_ || !held_.contains(path); });
    --waiting_[path];
  }
  // Queued replies are used front first and skip every check below, even the key; an emptied queue
  // falls back to normal answers.
  if (auto it = scripts_.find(path); it != scripts_.end() && !it->second.empty()) {
    FakeResponse r = it->second.front();
    it->second.erase(it->second.begin());
    return r;
  }

  if (path.starts_with("/files/")) {
    // atoll stops at the dot, so "/files/7.srt" gives 7, and a non-numeric id gives 0. Files need
    // no key because the checks come after this.
    int64_t id = std::atoll(path.c_str() + 7);
    auto it = files_.find(id);
    return FakeResponse{200, {{"Content-Type", "text/plain"}}, it != files_.end() ? it->second : FileText(id)};
  }
  if (!req.Header("Api-Key") || req.Header("Api-Key")->empty()) {
    return JSONReply(403, {{"message", "You cannot consume this service"}});
  }
  // Authorization is only checked when sent; anything but a Bearer token of this fake, another
  // scheme included, gets 401.
  if (auto auth = req.Header("Authorization")) {
    std::string token = auth->starts_with("Bearer ") ? auth->substr(7) : "";
    if (!tokens_.contains(token)) return JSONReply(401, {{"message", "invalid token"}});
  }

  if (path == "/login" && req.method == "POST") {
    // Parsing without exceptions yields a discarded value on bad JSON. That value is not an
    // object, so user and password become empty and sign-in fails unless an empty account was
    // added.
    Json body = Json::parse(req.body, nullptr, false);
    std::string user = body.is_object() ? body.value("username", "") : "";
    std::string pass = body.is_object() ? body.value("password", "") : "";
    auto it = accounts_.find(user);
    if (it == accounts_.end() || it->second != pass) {
      return JSONReply(401, {{"message", "Error, invalid username/password"}, {"status", 401}});
    }
    // Tokens run token-1, token-2 and so on across all accounts.
    std::string token = "token-" + std::to_string(++issued_);
    tokens_.insert(token);
    Json reply{{"token", token},
               {"user", {{"allowed_downloads", 20}, {"level", "Sub leecher"}, {"vip", false}}},
               {"status", 200}};
    if (!login_base_.empty()) reply["base_url"] = login_base_;
    return JSONReply(200, reply);
  }
  if (path == "/subtitles" && req.method == "GET") {
    Json data = Json::array();
    for (const auto& s : results_) {
      Json files = Json::array();
      // An entry with file_id 10 and files 3 lists files 10, 11 and 12, all under one file_name;
      // its id stays "10".
      for (int i = 0; i < s.files; ++i) {
        files.push_back({{"file_id", s.file_id + i}, {"file_name", s.file_name}});
      }
      data.push_back({{"id", std::to_string(s.file_id)},
                      {"type", "subtitle"},
                      {"attributes",
                       {{"language", s.language},
                        {"download_count", s.downloads},
                        {"hearing_impaired", s.hearing_impaired},
                        {"fps", 23.976},
                        {"from_trusted", s.trusted},
                        {"foreign_parts_only", s.foreign_parts_only},
                        {"ai_translated", s.ai_translated},
                        {"machine_translated", s.machine_translated},
                        {"release", s.release},
                        {"upload_date", "2024-05-01T10:00:00Z"},
                        {"moviehash_match", s.hash_match},
                        {"files", files}}}});
    }
    return JSONReply(200, {{"total_count", data.size()}, {"data", data}});
  }
  if (path == "/download" && req.method == "POST") {
    Json body = Json::parse(req.body, nullptr, false);
    // A missing or non-integer file_id downloads as id 0.
    int64_t id = body.is_object() && body.contains("file_id") && body["file_id"].is_number_integer()
                     ? body["file_id"].get<int64_t>()
                     : 0;
    // A used-up quota answers 200 with an empty link rather than an error, and leaves remaining_
    // as it is.
    if (remaining_ <= 0) {
      Json reply{{"link", ""}, {"remaining", 0}, {"message", quota_message_}};
      if (!quota_reset_.empty()) reply["reset_time_utc"] = quota_reset_;
      return JSONReply(200, reply);
    }
    // Spent before replying, so with remaining_ at 1 the reply shows 0 and the next download gets
    // an empty link.
    --remaining_;
    // Default links point at /files/<id>.srt on this server, outside the prefix.
    std::string link = link_.empty() ? server_->URL("/files/" + std::to_string(id) + ".srt") : link_;
    return JSONReply(200, {{"link", link},
                           {"file_name", "file-" + std::to_string(id) + ".srt"},
                           {"requests", 1},
                           {"remaining", remaining_},
                           {"message", "Your quota will be renewed in 10 hours"},
                           {"reset_time_utc", "2030-01-02T00:00:00.000Z"}});
  }
  if (path == "/infos/user" && req.method == "GET") {
    return JSONReply(200, {{"data",
                            {{"allowed_downloads", 20},
                             {"remaining_downloads", remaining_},
                             {"level", "Sub leecher"},
                             {"vip", false},
                             {"reset_time_utc", "2030-01-02T00:00:00.000Z"}}}});
  }
  return JSONReply(404, {{"message", "not found"}});
}

}  // namespace pellucine::testsupport
