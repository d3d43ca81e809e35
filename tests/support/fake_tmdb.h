// A fake TMDB on 127.0.0.1 for every test that needs titles, seasons,
// searches, lists or charts. Replies come from JSON fixture files under
// tests/support/tmdb (invented titles and ids): a request for /movie/1001 is
// answered with movie/1001.json, a path without a file with TMDB's 404. The
// searches filter search/movie.json and search/tv.json by the query text
// and year; a look-up with no file finds nothing. Page n above 1 of a list
// or chart comes from <path>/page/<n>.json when there is one.
//
// Any path under /t/p/ is the image service: a small JPEG, without a key.
// Any non-empty key is accepted, as api_key or as a bearer token; no key, or
// any key in bad-key mode, gets TMDB's 401. Every request is logged, counted
// per path, and may be delayed; faults are scripted per path and attempt.
// Fixture versions let a reply change during a test: with version n in
// force, path P is answered from P@n.json, or the highest P@k.json below n,
// or P.json.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_http.h"

namespace pellucine::testsupport {

class FakeTMDB {
 public:
  // One logged request.
  struct Logged {
    std::string method{};
    std::string target{};  // path and query, as sent
    std::string path{};    // without the query
    std::string query{};   // the raw query text after "?", as sent
    FakeHeaders headers{};
  };

  using Fault = FakeFault;

  // fixtures: the fixture folder; empty: the one in the source tree.
  explicit FakeTMDB(std::string fixtures = "");
  ~FakeTMDB();
  FakeTMDB(const FakeTMDB&) = delete;
  FakeTMDB& operator=(const FakeTMDB&) = delete;

  // "http://127.0.0.1:<port>": the value for PELLUCINE_TMDB_BASE_URL.
  std::string BaseURL() const;
  // An address on 127.0.0.1 where nothing listens (connections are refused).
  static std::string ClosedURL();

  // Refuses every key with 401 while on.
  void SetBadKey(bool on);
  // Answers path only after this delay (every request).
  void SetDelay(const std::string& path, std::chrono::milliseconds delay);
  // The n-th request to path (counting from 0, from now on) gets faults[n];
  // a fault with nothing set is the normal reply.
  void Script(const std::string& path, std::vector<Fault> faults);
  // The fixture version in force (1 at start).
  void SetVersion(int version);

  std::vector<Logged> Requests() const;
  // Requests to path so far.
  int Count(const std::string& path) const;
  // Forgets the log, the counters, scripts and delays.
  void Reset();

 private:
  FakeResponse Answer(const FakeRequest& req);
  FakeResponse Fixture(const std::string& path, const std::string& query) const;
  std::optional<std::string> ReadFixture(const std::string& path) const;
  void Stall(std::chrono::milliseconds d);

  std::string dir_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool bad_key_ = false;
  int version_ = 1;
  std::vector<Logged> log_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::map<std::string, std::pair<int, std::vector<Fault>>> scripts_;  // first: requests seen since scripted
  std::unique_ptr<FakeHttpServer> server_;
};

// The fixture folder in the source tree.
std::string TMDBFixtures();
// The text of one fixture file, path relative to that folder ("movie/1001.json"),
// for tests that decode TMDB records without asking the fake; empty when missing.
std::string TMDBFixtureText(const std::string& path);

}  // namespace pellucine::testsupport
