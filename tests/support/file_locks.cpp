#include "support/file_locks.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace pellucine::testsupport {

int PosixLocksOn(pid_t pid, const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return -1;
  std::ifstream in("/proc/locks");
  if (!in) return -1;
  // "1: POSIX  ADVISORY  READ 1234 08:01:5678 128 128"; a lock that others
  // wait for is listed again after "->", which shifts the fields by one.
  int n = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, kind, advisory, mode, owner, file;
    fields >> id >> kind;
    if (kind == "->") fields >> kind;
    fields >> advisory >> mode >> owner >> file;
    if (kind != "POSIX" || owner != std::to_string(pid)) continue;
    auto colon = file.rfind(':');
    if (colon == std::string::npos) continue;
    if (file.substr(colon + 1) == std::to_string(st.st_ino)) ++n;
  }
  return n;
}

}  // namespace pellucine::testsupport
