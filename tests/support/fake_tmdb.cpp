/*
 * Serves a movie-database API and its image service from JSON fixture files on a local HTTP server
 * handled by Answer. Each request is logged and counted under its path. It then passes, in order,
 * a per-path delay, a scripted fault for that attempt, the key check and the fault's reply before
 * the fixture lookup. Fixtures may come in versions chosen by SetVersion, and searches filter a
 * catalogue fixture by the query. All test-set state lives under one mutex, and shutdown wakes
 * every stall before the server is destroyed.
 */
#include "support/fake_tmdb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace pellucine::testsupport {

namespace {

using Json = nlohmann::json;

// Casts through unsigned char so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

FakeResponse JSONReply(int status, std::string body) {
  return FakeResponse{status, {{"Content-Type", "application/json;charset=utf-8"}}, std::move(body)};
}

FakeResponse ErrorReply(int status, int code, const std::string& message) {
  Json j{{"success", false}, {"status_code", code}, {"status_message", message}};
  return JSONReply(status, j.dump());
}

// A real JPEG of 8 by 12 pixels: what the image service answers for any
// picture, so that pages show pictures rather than their placeholders.
constexpr char kTinyJPEG[] =
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x02\x00\x00\x01\x00\x01\x00\x00"
    "\xff\xfe\x00\x10\x4c\x61\x76\x63\x35\x39\x2e\x33\x37\x2e\x31\x30\x30\x00\xff\xdb"
    "\x00\x43\x00\x08\x28\x28\x2f\x28\x2f\x37\x37\x37\x37\x37\x37\x41\x3c\x41\x43\x43"
    "\x43\x41\x41\x41\x41\x43\x43\x43\x48\x48\x48\x55\x55\x55\x48\x48\x48\x43\x43\x48"
    "\x48\x50\x50\x55\x55\x5c\x5f\x5c\x57\x57\x55\x57\x5f\x5f\x64\x64\x64\x78\x78\x73"
    "\x73\x8c\x8c\x91\xac\xac\xcf\xff\xc4\x00\x4b\x00\x01\x01\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x06\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x05\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\xff\xc0\x00\x11\x08\x00\x0c\x00\x08\x03\x01\x22\x00\x02\x11\x00"
    "\x03\x11\x00\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00\x9e\x00\xb8"
    "\xc7\xff\xd9";

FakeResponse NotFound() { return ErrorReply(404, 34, "The resource you requested could not be found."); }

// A search: the catalogue's entries whose title holds the query text,
// without case, and that fall in the year asked for.
Json Search(const Json& catalogue, const std::map<std::string, std::string>& q, const char* title,
            const char* original, const char* date, const char* year_key) {
  // No query means no hits rather than the whole catalogue. A year keeps only entries whose date
  // starts with it: "1999" keeps "1999-03-31" but drops an entry with no date.
  std::string text = q.contains("query") ? Lower(q.at("query")) : "";
  std::string year = q.contains(year_key) ? q.at(year_key) : "";
  Json results = Json::array();
  if (catalogue.is_object() && catalogue.contains("results")) {
    for (const auto& e : catalogue["results"]) {
      // Missing or non-string fields read as empty.
      auto field = [&](const char* k) { return e.contains(k) && e[k].is_string() ? e[k].get<std::string>() : ""; };
      bool hit = !text.empty() && (Lower(field(title)).find(text) != std::string::npos ||
                                   Lower(field(original)).find(text) != std::string::npos);
      if (hit && !year.empty() && !field(date).starts_with(year)) hit = false;
      if (hit) results.push_back(e);
    }
  }
  // Always a single page holding every hit.
  return Json{{"page", 1}, {"results", results}, {"total_pages", 1}, {"total_results", results.size()}};
}

}  // namespace

std::string TMDBFixtures() { return PELLUCINE_TMDB_FIXTURES; }

std::string TMDBFixtureText(const std::string& path) {
  std::ifstream in(TMDBFixtures() + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An empty fixtures argument falls back to TMDBFixtures().
FakeTMDB::FakeTMDB(std::string fixtures) : dir_(fixtures.empty() ? TMDBFixtures() : std::move(fixtures)) {
  server_ = std::make_unique<FakeHttpServer>([this](const FakeRequest& req) { return Answer(req); });
}

FakeTMDB::~FakeTMDB() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_.reset();  // joins the connection threads, stalled ones included
}

std::string FakeTMDB::BaseURL() const { return server_->URL(); }

std::string FakeTMDB::ClosedURL() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed sin_port lets bind pick a free port, which getsockname then reads back.
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);  // bound but never listening: the port now refuses connections
  return "http://127.0.0.1:" + std::to_string(port);
}

void FakeTMDB::SetBadKey(bool on) {
  std::lock_guard lock(mu_);
  bad_key_ = on;
}

// Delays stay until Reset and apply to every later request to that path.
void FakeTMDB::SetDelay(const std::string& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  delays_[path] = delay;
}

void FakeTMDB::Script(const std::string& path, std::vector<Fault> faults) {
  std::lock_guard lock(mu_);
  scripts_[path] = {0, std::move(faults)};
}

void FakeTMDB::SetVersion(int version) {
  std::lock_guard lock(mu_);
  version_ = version;
}

std::vector<FakeTMDB::Logged> FakeTMDB::Requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

int FakeTMDB::Count(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

// Bad-key mode and the fixture version are kept.
void FakeTMDB::Reset() {
  std::lock_guard lock(mu_);
  log_.clear();
  counts_.clear();
  delays_.clear();
  scripts_.clear();
}

// Waits d but returns at once when the destructor sets stopping_, so shutdown need not sit out
// long stalls.
void FakeTMDB::Stall(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, d, [&] { return stopping_; });
}

FakeResponse FakeTMDB::Answer(const FakeRequest& req) {
  size_t qmark = req.target.find('?');
  std::string path = req.target.substr(0, qmark);
  std::string query = qmark == std::string::npos ? "" : req.target.substr(qmark + 1);
  auto params = ParseQuery(query);

  std::optional<Fault> fault;
  std::chrono::milliseconds delay{0};
  bool bad_key = false;
  {
    std::lock_guard lock(mu_);
    // The raw target is logged beside the split path and query.
    log_.push_back({req.method, req.target, path, query, req.headers});
    ++counts_[path];
    if (auto it = delays_.find(path); it != delays_.end()) delay = it->second;
    if (auto it = scripts_.find(path); it != scripts_.end()) {
      auto& [seen, faults] = it->second;
      if (seen < static_cast<int>(faults.size())) fault = faults[seen];
      ++seen;
    }
    bad_key = bad_key_;
  }
  // A path delay and a fault stall add up: 200 ms and 300 ms hold the reply 500 ms.
  if (delay.count() > 0) Stall(delay);
  if (fault && fault->stall.count() > 0) Stall(fault->stall);
  // Stalls and dropped connections hit even requests without a key, image requests included.
  if (fault && fault->close) return FakeResponse{.close = true};

  // The image service (PELLUCINE_TMDB_IMAGE_BASE_URL = base + "/t/p/") takes no key.
  if (path.starts_with("/t/p/") && req.method == "GET")
    return FakeResponse{200, {{"Content-Type", "image/jpeg"}}, std::string(kTinyJPEG, sizeof kTinyJPEG - 1)};
  // From here a key is needed; a Bearer header replaces any api_key in the query.
  std::string key = params.contains("api_key") ? params.at("api_key") : "";
  if (auto auth = req.Header("Authorization"); auth && auth->starts_with("Bearer ")) key = auth->substr(7);
  if (key.empty() || bad_key) return ErrorReply(401, 7, "Invalid API key: You must be granted a valid key.");

  // A fault's body wins over its other settings and is sent under its status, or 200 when none is
  // set.
  if (fault && !fault->body.empty()) return JSONReply(fault->status ? fault->status : 200, fault->body);
  // A 204 gets an empty reply with no headers instead of an error object.
  if (fault && fault->status == 204) return FakeResponse{204, {}, ""};
  if (fault && fault->status != 0) {
    FakeResponse r = ErrorReply(fault->status, 0, fault->message);
    if (!fault->retry_after.empty()) r.headers.emplace_back("Retry-After", fault->retry_after);
    return r;
  }
  if (fault && fault->body_bytes >= 0) {
    // {"pad":"xxx…"} of exactly the size asked for.
    std::string body = "{\"pad\":\"";
    // The fixed parts take 10 bytes, so a body_bytes of 1000 gives 990 x's and a 1000-byte body;
    // 10 or less gives {"pad":""}.
    size_t fill = fault->body_bytes > 10 ? static_cast<size_t>(fault->body_bytes) - 10 : 0;
    body.append(fill, 'x');
    body += "\"}";
    return JSONReply(200, std::move(body));
  }
  // Only GET reaches the fixtures; other methods get 405.
  if (req.method != "GET") return ErrorReply(405, 3, "Invalid method.");
  return Fixture(path, query);
}

std::optional<std::string> FakeTMDB::ReadFixture(const std::string& path) const {
  // ".." would leave the fixture folder and '@' marks versioned files, so paths holding either
  // find nothing.
  if (path.find("..") != std::string::npos || path.find('@') != std::string::npos) return std::nullopt;
  int version;
  {
    std::lock_guard lock(mu_);
    version = version_;
  }
  for (int v = version; v >= 1; --v) {
    std::string file = dir_ + path + (v > 1 ? "@" + std::to_string(v) : "") + ".json";
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return std::nullopt;
}

FakeResponse FakeTMDB::Fixture(const std::string& path, const std::string& query) const {
  auto params = ParseQuery(query);
  if (path == "/search/movie" || path == "/search/tv") {
    auto text = ReadFixture(path);
    // A missing or malformed catalogue yields an empty result list.
    Json catalogue = Json::parse(text.value_or("{}"), nullptr, false);
    Json reply = path == "/search/movie"
                     ? Search(catalogue, params, "title", "original_title", "release_date", "year")
                     : Search(catalogue, params, "name", "original_name", "first_air_date", "first_air_date_year");
    return JSONReply(200, reply.dump());
  }
  // Later pages of a list or chart come from <path>/page/<n>.json.
  if (auto page = params.find("page"); page != params.end() && page->second != "1") {
    if (auto text = ReadFixture(path + "/page/" + page->second)) return JSONReply(200, std::move(*text));
  }
  if (auto text = ReadFixture(path)) return JSONReply(200, std::move(*text));
  // A /find/ path without a fixture answers empty result lists rather than 404.
  if (path.starts_with("/find/")) {
    Json none{{"movie_results", Json::array()}, {"person_results", Json::array()}, {"tv_results", Json::array()},
              {"tv_episode_results", Json::array()}, {"tv_season_results", Json::array()}};
    return JSONReply(200, none.dump());
  }
  return NotFound();
}

}  // namespace pellucine::testsupport
