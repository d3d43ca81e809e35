// A server on 127.0.0.1 with a free port, serving on its own thread (tests only).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "httpd/server.h"

namespace pellucine::httpd::testing {

class RunningServer {
 public:
  // The server listens before the constructor returns, so addr() is usable at once. Serve runs on
  // its own thread and keeps its final status in result_.
  explicit RunningServer(Handler h, ServerOptions o = {}) {
    o.addr = "127.0.0.1:0";
    o.handler = std::move(h);
    server_ = std::make_unique<Server>(std::move(o));
    auto st = server_->Listen();
    EXPECT_TRUE(st) << (st ? "" : st.error().message());
    thread_ = std::jthread([this] { result_ = server_->Serve(); });
  }
  ~RunningServer() {
    server_->Close();
    // Close makes Serve return, and assigning an empty jthread joins that thread while server_
    // still exists.
    thread_ = {};
  }
  Server& server() { return *server_; }
  std::string addr() const { return server_->Addr(); }
  const core::Status& result() const { return result_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::unique_ptr<Server> server_;
  core::Status result_;
  std::jthread thread_;
};

}  // namespace pellucine::httpd::testing
