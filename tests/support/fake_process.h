// A fake peer's executable run on its own, as a manual run or a black-box
// test starts it: its first output line (the base address) is read within a
// time limit; it is stopped with SIGTERM and reaped when this goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pellucine::testsupport {

class FakeProcess {
 public:
  // bin: the executable's path. FirstLine() is empty when the process gave
  // no line within 10 s.
  explicit FakeProcess(const std::string& bin, const std::vector<std::string>& args = {});
  ~FakeProcess();
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  const std::string& FirstLine() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string first_line_;
};

}  // namespace pellucine::testsupport
