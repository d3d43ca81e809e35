/*
 * Serves made-up images from a local HTTP server whose handler is Reply. Each request is counted
 * under its path without the query and waits out the shared delay. It then gets the path's set
 * Answer or, by default, a JPEG-typed body naming the path. One mutex guards answers, counts and
 * delay, so a test may change them while requests run.
 */
#include "support/fake_image_host.h"

namespace pellucine::testsupport {

FakeImageHost::FakeImageHost() {
  server_ = std::make_unique<FakeHttpServer>([this](const FakeRequest& req) { return Reply(req); });
}

FakeImageHost::~FakeImageHost() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_.reset();  // joins the connection threads, held ones included
}

std::string FakeImageHost::BaseURL() const { return server_->URL(); }

void FakeImageHost::Set(const std::string& path, Answer answer) {
  std::lock_guard lock(mu_);
  answers_[path] = std::move(answer);
}

void FakeImageHost::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  delay_ = delay;
}

int FakeImageHost::Count(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

int FakeImageHost::Total() const {
  std::lock_guard lock(mu_);
  return total_;
}

std::string FakeImageHost::ImageBytes(const std::string& path) {
  // A JPEG start-of-image marker, then text naming the path.
  return std::string("\xFF\xD8\xFF\xE0", 4) + "fake image " + path + std::string(1000, '.');
}

FakeResponse FakeImageHost::Reply(const FakeRequest& req) {
  // The query is dropped, so "/w500/a.jpg?x=1" counts and answers as "/w500/a.jpg".
  std::string path = req.target.substr(0, req.target.find('?'));
  std::unique_lock lock(mu_);
  ++counts_[path];
  ++total_;
  // The request is counted before the wait, so Count already sees a held request; the wait ends
  // early once the destructor sets stopping_.
  cv_.wait_for(lock, delay_, [&] { return stopping_; });
  FakeResponse resp;
  auto it = answers_.find(path);
  if (it == answers_.end()) {
    resp.headers = {{"Content-Type", "image/jpeg"}};
    resp.body = ImageBytes(path);
    return resp;
  }
  resp.status = it->second.status;
  if (!it->second.location.empty()) resp.headers = {{"Location", it->second.location}};
  // A body_bytes of 0 or more wins over body: a body_bytes of 3 gives "xxx".
  resp.body = it->second.body_bytes >= 0 ? std::string(static_cast<size_t>(it->second.body_bytes), 'x') : it->second.body;
  return resp;
}

}  // namespace pellucine::testsupport
