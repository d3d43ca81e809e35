/*
 * An HTTP client on libcurl's multi interface that follows redirects itself. Client::Do takes a
 * Session (a multi handle, an easy handle and a Waker) from a small pool and has context
 * cancellation signal the waker. For each hop it resets the easy handle, points the callbacks at a
 * Transfer on its stack, and drives curl_multi_perform and curl_multi_poll until the transfer
 * ends, the context is done or the deadline passes. The status code and the redirect policy then
 * decide whether to answer or loop with the next URL. OnBody enforces the body limit and feeds a
 * sink or a string, OnHeader collects headers, and OnOpenSocket applies AllowAddress to every
 * address libcurl connects to.
 */
#include "httpx/client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <boost/url/parse.hpp>

#include "core/text.h"
#include "version.h"

namespace pellucine::httpx {

namespace {

// "GET" -> "Get", as error texts name the operation.
std::string OpName(std::string_view method) {
  // An empty method counts as GET, as in Do. "POST" gives "Post".
  if (method.empty()) return "Get";
  std::string out = core::AsciiLower(method);
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string HostOf(const std::string& url) {
  auto u = boost::urls::parse_uri_reference(url);
  // An unparsable URL gives an empty host.
  if (!u) return "";
  return core::AsciiLower(u->host());
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Credentials travel on to the same host or its subdomains only.
bool KeepSensitiveHeaders(const std::string& from_host, const std::string& to_host) {
  if (from_host == to_host) return true;
  // The leading dot is required: from "example.com", "api.example.com" keeps credentials but
  // "myexample.com" does not.
  return to_host.size() > from_host.size() && to_host.ends_with("." + from_host);
}

void GlobalInit() {
  static std::once_flag once;
  // curl_global_init must run before any handle is made, and call_once does it once even when
  // Clients are built on several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An eventfd that a cancelled context writes to, waking the transfer's poll.
struct Waker {
  // Each write adds to the eventfd counter and one read resets it. Non-blocking, so Drain on a
  // zero counter fails with EAGAIN instead of blocking.
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~Waker() {
    if (fd >= 0) ::close(fd);
  }
  void Signal() const {
    uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(fd, &one, sizeof one);
  }
  void Drain() const {
    uint64_t v;
    [[maybe_unused]] auto r = ::read(fd, &v, sizeof v);
  }
};

// One attempt's state, seen by libcurl's callbacks.
struct Transfer {
  // Lives on Do's stack for one attempt, and its pointers refer to Do's locals for that attempt.
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  std::string* body = nullptr;
  std::string redirect_body;
  int64_t max = kNoLimit;
  int64_t got = 0;
  bool too_large = false;
  std::optional<core::Error> sink_error;
  Headers headers;
  const ClientOptions* options = nullptr;
  bool refused = false;
};

size_t OnBody(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * nmemb;
  long status = 0;
  // The status is read for each chunk because a redirect reply's body must neither count toward
  // max nor reach the sink.
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (IsRedirect(status)) {
    // Kept aside: it becomes the answer only if the redirect is not followed.
    if (t->redirect_body.size() < (1 << 20)) t->redirect_body.append(data, n);
    return n;
  }
  std::string_view piece(data, n);
  bool over = false;
  // A negative max disables the check. When the limit is crossed, one byte past max is kept: with
  // max 10, got 8 and n 5, piece is 3 bytes, got becomes 11 and too_large is set.
  if (t->max >= 0 && t->got + static_cast<int64_t>(n) > t->max) {
    piece = piece.substr(0, static_cast<size_t>(t->max + 1 - t->got));
    over = true;
  }
  t->got += static_cast<int64_t>(piece.size());
  if (t->sink) {
    if (auto st = (*t->sink)(piece); !st) {
      t->sink_error = std::move(st).error();
      // Returning fewer bytes than given makes libcurl abort the transfer, and Do reports the
      // stored error in place of curl's.
      return 0;
    }
  } else {
    t->body->append(piece);
  }
  if (over) {
    t->too_large = true;
    return 0;
  }
  return n;
}

size_t OnHeader(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * nmemb;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // Every status line starts a new header list, so only the final response's headers survive, for
  // example after 100 Continue.
  if (line.starts_with("HTTP/")) {
    t->headers.clear();  // a new response (after 100 Continue or a proxy)
    return n;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is skipped.
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  // libcurl calls this with the resolved address of each connection, so the check sees the real IP
  // after name lookup. For a family other than IPv4 or IPv6, ip stays empty and port stays 0.
  if (t->options->AllowAddress) {
    char ip[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (addr->family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr->addr);
      inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip);
      port = ntohs(in->sin_port);
    } else if (addr->family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr->addr);
      inet_ntop(AF_INET6, &in6->sin6_addr, ip, sizeof ip);
      port = ntohs(in6->sin6_port);
    }
    if (!t->options->AllowAddress(ip, port)) {
      t->refused = true;
      // The refused flag lets Do report kErrAddressNotAllowed instead of libcurl's connect error.
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

std::vector<int> OpenDescriptors() {
  std::vector<int> out;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return out;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = atoi(e->d_name);
    // The directory stream's own descriptor is open while listing, so it is left out.
    if (fd != own) out.push_back(fd);
  }
  closedir(d);
  return out;
}

// libcurl opens a socket pair for its multi handle's wake-up without
// close-on-exec; child processes must not inherit it, so the descriptors that
// appear while the handle is made get the flag. Marking a descriptor another
// thread opened meanwhile is harmless: every descriptor here is close-on-exec.
CURLM* NewMulti() {
  static std::mutex mu;
  // The mutex serializes NewMulti calls so they do not interleave their before and after listings.
  std::lock_guard lock(mu);
  auto before = OpenDescriptors();
  CURLM* m = curl_multi_init();
  for (int fd : OpenDescriptors()) {
    if (std::find(before.begin(), before.end(), fd) != before.end()) continue;
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return m;
}

}  // namespace

std::optional<std::string> HeaderValue(const Headers& h, std::string_view name) {
  for (const auto& [k, v] : h) {
    // The first match wins, and the name compare ignores ASCII case. Nullopt means absent, unlike
    // an empty value.
    if (core::EqualFoldASCII(k, name)) return v;
  }
  return std::nullopt;
}

core::Status DefaultRedirects(const std::string&, const std::vector<std::string>& via) {
  // via holds every URL already requested, including the current one, so after ten requests the
  // eleventh is refused.
  if (via.size() >= 10) return core::Fail("stopped after 10 redirects");
  return {};
}

core::Status NoRedirects(const std::string&, const std::vector<std::string>&) {
  // Do recognizes this sentinel and returns the redirect reply itself as the response.
  return core::Fail(kErrUseLastResponse);
}

core::Status SameHost(const std::string& next, const std::vector<std::string>& via) {
  if (via.size() >= 10) return core::Fail("stopped after 10 redirects");
  auto to = boost::urls::parse_uri_reference(next);
  // The target is checked against the first URL in via, the original request, not the previous
  // hop. Host and port are compared as text, so "example.com" and "example.com:443" differ.
  auto from = via.empty() ? to : boost::urls::parse_uri_reference(via.front());
  // The host with its port, as the address names it.
  auto host_port = [](const auto& u) { return u ? std::string(u->encoded_host_and_port()) : std::string(); };
  std::string to_host = host_port(to);
  if (!to || !from || !core::EqualFoldASCII(to_host, host_port(from))) {
    return core::Fail("the app redirected to another address (" + to_host + "); enter that address instead");
  }
  if (core::EqualFoldASCII(from->scheme(), "https") && !core::EqualFoldASCII(to->scheme(), "https")) {
    return core::Fail("the app redirected from https to http; enter its address with http://");
  }
  return {};
}

struct Client::Session {
  CURLM* multi = NewMulti();
  CURL* easy = curl_easy_init();
  // Shared because the context's callback holds its own copy, which keeps the descriptor open for
  // any call that callback makes.
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  ~Session() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
};

struct Client::Pool {
  std::mutex mu;
  std::vector<std::unique_ptr<Session>> idle;

  std::unique_ptr<Session> Take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto s = std::move(idle.back());
        idle.pop_back();
        return s;
      }
    }
    return std::make_unique<Session>();
  }
  // At most 8 idle sessions are kept, and extras are destroyed, which cleans up their handles.
  void Put(std::unique_ptr<Session> s) {
    std::lock_guard lock(mu);
    if (idle.size() < 8) idle.push_back(std::move(s));
  }
};

Client::Client(ClientOptions options) : options_(std::move(options)), pool_(std::make_shared<Pool>()) {
  GlobalInit();
  // An empty user agent gets the default built from the version.
  if (options_.UserAgent.empty()) options_.UserAgent = std::string("Pellucine/") + version::kVersion;
}

Client::~Client() = default;

core::Result<Response> Client::Do(const core::Context& ctx, const Request& req, int64_t max_body) const {
  // An empty sink means the body collects in Response::Body.
  return Do(ctx, req, BodySink{}, max_body);
}

core::Result<Response> Client::Do(const core::Context& ctx, const Request& original, const BodySink& sink,
                                  int64_t max_body) const {
  const std::string op = OpName(original.Method);
  using SteadyClock = std::chrono::steady_clock;
  std::optional<SteadyClock::time_point> deadline;
  // One deadline covers all hops together, since it is fixed once here.
  if (options_.Timeout > core::Duration::zero()) deadline = SteadyClock::now() + options_.Timeout;
  const RedirectPolicy& policy = options_.CheckRedirect ? options_.CheckRedirect : RedirectPolicy(DefaultRedirects);
  auto fail = [&](const std::string& url, core::Error cause) {
    return std::unexpected(MakeURLError(op, RedactURL(url), std::move(cause)));
  };

  Request cur = original;
  if (cur.Method.empty()) cur.Method = "GET";
  // The original host is kept for the credential rule on every hop, because cur.URL changes.
  const std::string first_host = HostOf(cur.URL);
  std::vector<std::string> via;

  auto session = pool_->Take();
  struct Returner {
    const Client* c;
    std::unique_ptr<Session>* s;
    ~Returner() { c->pool_->Put(std::move(*s)); }
  } returner{this, &session};
  auto waker = session->waker;
  // Clears a signal left from an earlier use of this session, so it does not cut the first poll
  // short.
  waker->Drain();
  auto registration = ctx.OnDone([waker] { waker->Signal(); });

  for (;;) {
    if (auto err = ctx.Err()) return fail(cur.URL, *err);
    if (deadline && SteadyClock::now() >= *deadline) {
      return fail(cur.URL, core::Error(core::kDeadlineExceeded, "context deadline exceeded (Client.Timeout exceeded)"));
    }
    // Pushed before the request, so the policy sees the current URL as the last entry.
    via.push_back(cur.URL);

    Response resp;
    Transfer t;
    CURL* easy = session->easy;
    // Clears every option set for the previous hop or call, so each attempt sets all of them
    // again.
    curl_easy_reset(easy);
    t.easy = easy;
    t.sink = sink ? &sink : nullptr;
    t.body = &resp.Body;
    t.max = max_body;
    t.options = &options_;
    char errbuf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(easy, CURLOPT_URL, cur.URL.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // libcurl's redirect following is off, so each hop passes through the policy and the header
    // rules below.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.UserAgent.c_str());
    if (!options_.KeepAlive) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // An empty proxy string disables proxy use, including proxies named in environment variables.
    if (!options_.Proxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    if (options_.ConnectTimeout > core::Duration::zero()) {
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(options_.ConnectTimeout).count()));
    }
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
      // At least 1 ms, because libcurl reads 0 as no timeout.
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, left)));
    }

    const bool has_body = cur.Method != "GET" && cur.Method != "HEAD";
    if (cur.Method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (has_body) {
      // An explicit size lets zero bytes in the body count. libcurl reads cur.Body in place, so
      // the body stays unchanged until this hop ends.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cur.Body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, cur.Body.data());
      if (cur.Method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, cur.Method.c_str());
    } else if (cur.Method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, cur.Method.c_str());
    }

    curl_slist* headers = nullptr;
    for (const auto& [k, v] : cur.Header) headers = curl_slist_append(headers, (k + ": " + v).c_str());
    // An empty "Expect:" removes libcurl's default Expect header, and an empty "Content-Type:"
    // removes its default form type.
    headers = curl_slist_append(headers, "Expect:");
    if (has_body && !HeaderValue(cur.Header, "Content-Type")) headers = curl_slist_append(headers, "Content-Type:");
    // An empty encoding makes libcurl offer every encoding it supports and decode the body. A
    // caller's own Accept-Encoding gets the body as sent.
    if (!HeaderValue(cur.Header, "Accept-Encoding")) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    struct SlistFree {
      curl_slist* l;
      ~SlistFree() { curl_slist_free_all(l); }
    } slist_free{headers};

    CURLM* multi = session->multi;
    curl_multi_add_handle(multi, easy);
    std::optional<core::Error> aborted;
    for (;;) {
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
        aborted = core::Error(curl_multi_strerror(mc));
        break;
      }
      if (running == 0) break;
      if (auto err = ctx.Err()) {
        aborted = *err;
        break;
      }
      // The poll waits at most 1 s or the time left. The waker's descriptor ends the wait when the
      // context is done, so ctx.Err is seen promptly.
      int wait_ms = 1000;
      if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
        if (left <= 0) {
          aborted = core::Error(core::kDeadlineExceeded, "context deadline exceeded (Client.Timeout exceeded)");
          break;
        }
        wait_ms = static_cast<int>(std::min<int64_t>(wait_ms, left));
      }
      curl_waitfd extra{waker->fd, CURL_WAIT_POLLIN, 0};
      curl_multi_poll(multi, &extra, 1, wait_ms, nullptr);
      // Draining stops the next poll from returning at once.
      if (extra.revents) waker->Drain();
    }
    CURLcode rc = CURLE_OK;
    if (!aborted) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) rc = msg->data.result;
      }
    }
    // The handle is removed on every path, so the session can be reused.
    curl_multi_remove_handle(multi, easy);

    if (aborted) return fail(cur.URL, *aborted);
    // These are checked before rc, because a callback that returned 0 also makes libcurl report a
    // write error.
    if (t.too_large) return std::unexpected(TooLarge(max_body));
    if (t.sink_error) return std::unexpected(*t.sink_error);
    if (rc != CURLE_OK) {
      // A refused address shows up in libcurl as a connect failure, so the flag is checked first.
      if (t.refused) return fail(cur.URL, core::Error(kErrAddressNotAllowed));
      // libcurl's timeout is reported as the same deadline error the wait loop gives.
      if (rc == CURLE_OPERATION_TIMEDOUT && deadline) {
        return fail(cur.URL, core::Error(core::kDeadlineExceeded, "context deadline exceeded (Client.Timeout exceeded)"));
      }
      std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
      return fail(cur.URL, core::Error(detail));
    }

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* redirect = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect);
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    resp.StatusCode = static_cast<int>(status);
    resp.URL = effective ? effective : cur.URL;
    resp.Header = std::move(t.headers);

    auto as_answer = [&]() -> core::Result<Response> {
      // A redirect reply that is not followed is the answer, body included.
      if (IsRedirect(status)) {
        if (sink) {
          if (auto st = sink(t.redirect_body); !st) return std::unexpected(std::move(st).error());
        } else {
          resp.Body = std::move(t.redirect_body);
        }
      }
      return resp;
    };
    // A redirect status without a Location, or any other status such as 304, is returned as it
    // came.
    if (!IsRedirect(status) || !redirect || !*redirect) return as_answer();

    std::string next = redirect;
    if (auto st = policy(next, via); !st) {
      // The policy can stop with kErrUseLastResponse, and the redirect reply is then returned
      // without error.
      if (st.error().Is(kErrUseLastResponse)) return as_answer();
      return fail(next, std::move(st).error());
    }
    // 301/302 turn a POST into a GET, 303 anything but HEAD; 307/308 resend as is.
    if (((status == 301 || status == 302) && cur.Method == "POST") ||
        (status == 303 && cur.Method != "GET" && cur.Method != "HEAD")) {
      // A POST answered with 302 becomes a GET with no body and no Content-Type or Content-Length,
      // while 307 resends the POST unchanged.
      cur.Method = "GET";
      cur.Body.clear();
      std::erase_if(cur.Header, [](const auto& h) { return core::EqualFoldASCII(h.first, "Content-Type") || core::EqualFoldASCII(h.first, "Content-Length"); });
    }
    // Compared with the first host, not the previous hop. From "example.com", a hop to
    // "cdn.example.com" keeps Authorization, while one to "other.org" drops it and the cookies,
    // which then stay gone for later hops.
    if (!KeepSensitiveHeaders(first_host, HostOf(next))) {
      std::erase_if(cur.Header, [](const auto& h) {
        return core::EqualFoldASCII(h.first, "Authorization") || core::EqualFoldASCII(h.first, "Www-Authenticate") ||
               core::EqualFoldASCII(h.first, "Cookie") || core::EqualFoldASCII(h.first, "Cookie2");
      });
    }
    // The next iteration builds a fresh Response and Transfer for the new URL.
    cur.URL = std::move(next);
  }
}

}  // namespace pellucine::httpx
