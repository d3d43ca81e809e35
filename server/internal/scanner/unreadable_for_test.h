// For tests that need a folder the process can't read: permission bits alone
// don't stop root, so the calling thread (and the threads it starts from then
// on) also gives up the capabilities that bypass them, until destroyed.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace pellucine::scanner::testing {

class Unreadable {
 public:
  explicit Unreadable(std::string dir) : dir_(std::move(dir)) {
    ::chmod(dir_.c_str(), 0);
    if (::geteuid() != 0) return;
    hdr_.version = _LINUX_CAPABILITY_VERSION_3;
    hdr_.pid = 0;
    if (::syscall(SYS_capget, &hdr_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) reduced[cap / 32].effective &= ~(1u << (cap % 32));
    dropped_ = ::syscall(SYS_capset, &hdr_, reduced) == 0;
  }
  ~Unreadable() {
    if (dropped_) ::syscall(SYS_capset, &hdr_, saved_);
    ::chmod(dir_.c_str(), 0755);
  }
  // Whether the folder really can't be read now.
  bool Effective() const {
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    ::close(fd);
    return false;
  }

 private:
  std::string dir_;
  __user_cap_header_struct hdr_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

}  // namespace pellucine::scanner::testing
