// A fake OpenSubtitles REST API on 127.0.0.1 for every test that searches or
// downloads online subtitles. BaseURL() ends in "/api/v1", the value for
// PELLUCINE_OPENSUBTITLES_BASE_URL. It knows:
//   POST /login        accounts added with AddAccount; a refused one gets 401
//   GET  /subtitles    the results set with SetResults, whatever the query
//   POST /download     a link to /files/<file_id>.srt on this server, or an
//                      empty link with a message once the quota is used up
//   GET  /infos/user   the quota
//   GET  /files/<id>.srt  the subtitle text of that id
// A request with a bearer token that this fake did not hand out (or that
// ExpireTokens made stale) gets 401; a request without Api-Key gets 403.
// Every request is logged with method, path, query, headers and body;
// replies can be scripted per path, and a path can be held until released.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_http.h"

namespace pellucine::testsupport {

class FakeOpenSubtitles {
 public:
  struct Logged {
    std::string method{};
    std::string path{};   // without "/api/v1" and the query
    std::string query{};  // the raw query text after "?", as sent
    FakeHeaders headers{};
    std::string body{};
    std::optional<std::string> Header(std::string_view name) const;
  };

  // One entry of a search reply.
  struct Sub {
    int64_t file_id = 0;
    std::string language = "en";
    std::string release{};
    std::string file_name{};
    bool hash_match = false;
    bool trusted = false;
    bool ai_translated = false;
    bool machine_translated = false;
    bool hearing_impaired = false;
    bool foreign_parts_only = false;
    int64_t downloads = 0;
    int files = 1;  // how many files the entry lists
  };

  FakeOpenSubtitles();
  ~FakeOpenSubtitles();
  FakeOpenSubtitles(const FakeOpenSubtitles&) = delete;
  FakeOpenSubtitles& operator=(const FakeOpenSubtitles&) = delete;

  // "http://127.0.0.1:<port>/api/v1".
  std::string BaseURL() const;
  // "http://127.0.0.1:<port>" followed by path.
  std::string URL(const std::string& path) const;

  void AddAccount(const std::string& username, const std::string& password);
  // The "base_url" of sign-in replies (none by default).
  void SetLoginBaseURL(const std::string& host);
  // Every token handed out so far is refused from now on.
  void ExpireTokens();
  void SetResults(std::vector<Sub> results);
  // Downloads left; at 0 a download answers an empty link and the message.
  void SetRemaining(int64_t remaining, const std::string& message = "You have downloaded your allowed 5 subtitles");
  // The reset time quota replies name ("2030-01-02T00:00:00.000Z" by
  // default); empty: they name none.
  void SetQuotaReset(const std::string& reset);
  // The link the next downloads answer instead of this server's own.
  void SetLink(const std::string& link);
  // The text served for a subtitle file id.
  void SetFile(int64_t file_id, std::string body);
  static std::string FileText(int64_t file_id);
  // The next requests to path get these replies instead of the normal ones.
  void Script(const std::string& path, std::vector<FakeResponse> replies);
  // Requests to path wait until Release(path).
  void Hold(const std::string& path);
  void Release(const std::string& path);
  // Blocks until n requests to path are waiting in a hold.
  void WaitHeld(const std::string& path, int n);

  std::vector<Logged> Requests() const;
  // Requests to path so far ("/login", "/subtitles", "/download", "/files/7.srt").
  int Count(const std::string& path) const;
  // Requests so far to anything but the files.
  int APICount() const;

 private:
  FakeResponse Answer(const FakeRequest& req);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, std::string> accounts_;
  std::string login_base_{};
  std::set<std::string> tokens_;
  int issued_ = 0;
  std::vector<Sub> results_;
  int64_t remaining_ = 100;
  std::string quota_message_;
  std::string quota_reset_ = "2030-01-02T00:00:00.000Z";
  std::string link_{};
  std::map<int64_t, std::string> files_;
  std::map<std::string, std::vector<FakeResponse>> scripts_;
  std::set<std::string> held_;
  std::map<std::string, int> waiting_;
  std::vector<Logged> log_;
  std::unique_ptr<FakeHttpServer> server_;
};

}  // namespace pellucine::testsupport
