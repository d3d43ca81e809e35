// The built `pellucine serve` binary as a child process for black-box tests:
// a fresh data directory, a loopback port, its log in a pipe, and a small
// HTTP/1.1 client to talk to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace pellucine::testsupport {

// A loopback port that was free a moment ago.
int FreePort();

// Runs `$PELLUCINE_BIN serve` with the caller's environment minus every
// PELLUCINE_ variable, plus PELLUCINE_DATA_DIR, PELLUCINE_PORT,
// PELLUCINE_HOST=127.0.0.1 and extra_env ("NAME=value" entries). Standard
// output and error go to one pipe that the Wait* calls read; standard input
// is a pipe the test may close. The process is killed if still running when
// the object dies. Throws std::runtime_error when it cannot be started.
// launcher, when given, is a command (found on PATH) that runs the server
// with its arguments following, such as setpriv with some privileges taken away.
class ServerProcess {
 public:
  ServerProcess(const std::string& data_dir, int port, std::vector<std::string> extra_env = {},
                std::vector<std::string> launcher = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Reads output until it holds text; false on timeout or end of output.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Reads output until one line at or after from holds every one of texts;
  // the position of that line, or npos on timeout or end of output.
  size_t WaitForLine(const std::vector<std::string>& texts, size_t from = 0,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

  void Signal(int sig);
  void CloseStdin();
  // The exit status (128 + signal when killed by one), or -1 when the
  // process did not end within timeout. The rest of the output is read.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // SIGTERM, then Wait.
  int Stop();

  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  // Appends what the process wrote, waiting until deadline for something;
  // false on timeout or end of output.
  bool ReadSome(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  bool exited_ = false;
  std::string output_;
};

struct Reply {
  int status = 0;  // 0 when the server could not be reached
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  // The first value of a header, or "".
  std::string Header(const std::string& name) const;
  // The body as JSON; a discarded value when it is not JSON.
  nlohmann::json JSON() const;
};

// One HTTP/1.1 request to 127.0.0.1:port on its own connection
// ("Connection: close"); headers are whole "Name: value" lines. A body is sent
// as application/json. A chunked answer is put back together.
Reply Do(int port, const std::string& method, const std::string& path, const std::string& body = "",
         const std::vector<std::string>& headers = {});

// One answer as received ("HTTP/1.1 200 OK\r\n..."); status 0 when the
// head is incomplete. A chunked body is put back together.
Reply ParseReply(const std::string& raw);

// "Cookie: pellucine_session=<value>" from a reply's Set-Cookie header.
std::string CookieOf(const Reply& r);

}  // namespace pellucine::testsupport
