/*
 * Answers list requests from JSON files in a fixture folder through a local HTTP server whose
 * handler is Answer. Each request is first logged and counted under its query-free path. A
 * per-path script may then supply a fault for that attempt. Its effects apply in a fixed order:
 * stall, dropped connection, key check, padded body, status or body, and only then the fixture
 * file. Shared state sits under one mutex, and the destructor sets stopping_ and wakes stalled
 * replies before the server is destroyed.
 */
#include "support/fake_mdblist.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace pellucine::testsupport {

namespace {

FakeResponse JSONReply(int status, std::string body) {
  return FakeResponse{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

FakeResponse ErrorReply(int status, const std::string& error) {
  return JSONReply(status, nlohmann::json{{"error", error}}.dump());
}

}  // namespace

std::string MDBListFixtures() { return PELLUCINE_MDBLIST_FIXTURES; }

// An empty fixtures argument falls back to the folder MDBListFixtures names.
FakeMDBList::FakeMDBList(std::string fixtures) : dir_(fixtures.empty() ? MDBListFixtures() : std::move(fixtures)) {
  server_ = std::make_unique<FakeHttpServer>([this](const FakeRequest& req) { return Answer(req); });
}

FakeMDBList::~FakeMDBList() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_.reset();
}

std::string FakeMDBList::BaseURL() const { return server_->URL(); }

void FakeMDBList::SetBadKey(bool on) {
  std::lock_guard lock(mu_);
  bad_key_ = on;
}

void FakeMDBList::Script(const std::string& path, std::vector<Fault> faults) {
  std::lock_guard lock(mu_);
  // Scripting a path again restarts its attempt count at 0.
  scripts_[path] = {0, std::move(faults)};
}

std::vector<FakeMDBList::Logged> FakeMDBList::Requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

int FakeMDBList::Count(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

// Bad-key mode stays as it is.
void FakeMDBList::Reset() {
  std::lock_guard lock(mu_);
  log_.clear();
  counts_.clear();
  scripts_.clear();
}

FakeResponse FakeMDBList::Answer(const FakeRequest& req) {
  size_t qmark = req.target.find('?');
  std::string path = req.target.substr(0, qmark);
  std::string query = qmark == std::string::npos ? "" : req.target.substr(qmark + 1);
  std::optional<Fault> fault;
  bool bad_key = false;
  {
    std::lock_guard lock(mu_);
    log_.push_back({path, query, req.headers});
    ++counts_[path];
    if (auto it = scripts_.find(path); it != scripts_.end()) {
      auto& [seen, faults] = it->second;
      // Attempts past the end of the script get no fault, yet seen keeps counting.
      if (seen < static_cast<int>(faults.size())) fault = faults[seen];
      ++seen;
    }
    bad_key = bad_key_;
  }
  if (fault && fault->stall.count() > 0) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, fault->stall, [&] { return stopping_; });
  }
  if (fault && fault->close) return FakeResponse{.close = true};
  auto params = ParseQuery(query);
  auto key = params.find("apikey");
  // A stalling or closing fault has already taken effect before this check, so it applies even
  // without a valid key.
  if (key == params.end() || key->second.empty() || bad_key) return ErrorReply(401, "Invalid API key!");

  if (fault && fault->body_bytes >= 0) {
    std::string body = "[\"";
    // The brackets and quotes add 4 bytes, so a body_bytes of 100 gives 96 x's and a 100-byte
    // body; 4 or less gives just [""].
    body.append(fault->body_bytes > 4 ? static_cast<size_t>(fault->body_bytes) - 4 : 0, 'x');
    body += "\"]";
    return JSONReply(200, std::move(body));
  }
  if (fault && (fault->status != 0 || !fault->body.empty())) {
    const int status = fault->status ? fault->status : 200;
    // With an empty body the reply is an error object carrying message, sent under the fault's
    // status or 200 when none is set.
    FakeResponse r = fault->body.empty() ? ErrorReply(status, fault->message) : JSONReply(status, fault->body);
    if (!fault->retry_after.empty()) r.headers.emplace_back("Retry-After", fault->retry_after);
    return r;
  }
  // Paths holding ".." are refused, so a path is never resolved outside dir_.
  if (req.method != "GET" || path.find("..") != std::string::npos) return ErrorReply(404, "Not found");
  std::ifstream in(dir_ + path + ".json", std::ios::binary);
  if (!in) return ErrorReply(404, "List not found");
  std::ostringstream text;
  text << in.rdbuf();
  return JSONReply(200, text.str());
}

}  // namespace pellucine::testsupport
