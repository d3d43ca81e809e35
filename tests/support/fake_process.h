// A fake peer run as its own executable (fake-tmdb, fake-opensubtitles), as
// a manual run would start it: its first line of output is its base
// address; it is stopped with SIGTERM and reaped when this goes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pellucine::testsupport {

class FakeProcess {
 public:
  // Starts bin with args; base() is empty when it printed no first line.
  FakeProcess(const std::string& bin, const std::vector<std::string>& args = {});
  ~FakeProcess();
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  // The first line it printed ("http://127.0.0.1:<port>...").
  const std::string& base() const { return base_; }
  // The port of base(); 0 when there is none.
  int port() const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string base_;
};

}  // namespace pellucine::testsupport
