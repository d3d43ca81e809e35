#include "httpx/helpers.h"

#include <ctime>
#include <optional>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/text.h"

namespace pellucine::httpx {

core::Error MakeURLError(std::string op, std::string url, core::Error err) {
  std::string msg = op + " " + core::Quote(url) + ": " + err.message();
  const core::Code* code = nullptr;
  if (err.Is(core::kCanceled)) {
    code = &core::kCanceled;
  } else if (err.Is(core::kDeadlineExceeded)) {
    code = &core::kDeadlineExceeded;
  }
  return core::Error::Typed(URLError{std::move(op), std::move(url), std::move(err)}, std::move(msg), code);
}

std::string RedactURL(std::string_view url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return "(address hidden)";
  boost::urls::url u(*parsed);
  u.remove_userinfo();
  u.remove_query();
  u.remove_fragment();
  return std::string(u.buffer());
}

core::Error Redact(const core::Error& err) {
  const URLError* ue = err.As<URLError>();
  if (!ue) return err;
  return MakeURLError(ue->Op, RedactURL(ue->URL), ue->Err);
}

core::Error TooLarge(int64_t limit) {
  return core::Error(kErrReplyTooLarge,
                     std::string(kErrReplyTooLarge.text) + " (over " + std::to_string(limit) + " bytes)");
}

namespace {

// Reads at most limit+1 bytes from r into sink, in pieces.
template <class Sink>
std::pair<int64_t, core::Status> CopyAtMost(core::Reader& r, int64_t cap, Sink&& sink) {
  int64_t total = 0;
  char buf[32768];
  while (total < cap) {
    size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buf, cap - total));
    auto n = r.Read(std::span<char>(buf, want));
    if (!n) return {total, std::unexpected(std::move(n).error())};
    if (*n == 0) break;
    auto written = sink(std::string_view(buf, *n));
    if (!written.second) return {total + written.first, std::move(written.second)};
    total += static_cast<int64_t>(*n);
  }
  return {total, {}};
}

}  // namespace

core::Result<std::string> ReadLimited(core::Reader& r, int64_t limit) {
  if (limit < 0) limit = 0;
  std::string out;
  auto [n, st] = CopyAtMost(r, limit + 1, [&](std::string_view p) -> std::pair<int64_t, core::Status> {
    out.append(p);
    return {static_cast<int64_t>(p.size()), {}};
  });
  if (!st) return std::unexpected(std::move(st).error());
  if (n > limit) return std::unexpected(TooLarge(limit));
  return out;
}

std::pair<int64_t, core::Status> CopyLimited(core::Writer& w, core::Reader& r, int64_t limit) {
  if (limit < 0) limit = 0;
  auto [n, st] = CopyAtMost(r, limit + 1, [&](std::string_view p) -> std::pair<int64_t, core::Status> {
    auto wr = w.Write(p);
    if (!wr) return {0, std::unexpected(std::move(wr).error())};
    if (*wr < p.size()) return {static_cast<int64_t>(*wr), core::Fail("short write")};
    return {static_cast<int64_t>(*wr), {}};
  });
  if (!st) return {n, std::move(st)};
  if (n > limit) return {n, std::unexpected(TooLarge(limit))};
  return {n, {}};
}

namespace {

std::optional<int64_t> ParseInt64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  __int128 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > (static_cast<__int128>(INT64_MAX) + 1)) return std::nullopt;
  }
  if (neg) v = -v;
  if (v > INT64_MAX || v < INT64_MIN) return std::nullopt;
  return static_cast<int64_t>(v);
}

// The three date forms of HTTP, in the order HTTP prefers them.
std::optional<core::TimePoint> ParseHTTPDate(const std::string& text) {
  static const char* const kForms[] = {
      "%a, %d %b %Y %H:%M:%S GMT",  // Sun, 06 Nov 1994 08:49:37 GMT
      "%A, %d-%b-%y %H:%M:%S %Z",   // Sunday, 06-Nov-94 08:49:37 GMT
      "%a %b %e %H:%M:%S %Y",       // Sun Nov  6 08:49:37 1994
  };
  for (const char* form : kForms) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), form, &tm);
    if (!end || *end != '\0') continue;
    time_t t = timegm(&tm);
    return std::chrono::system_clock::from_time_t(t);
  }
  return std::nullopt;
}

}  // namespace

std::pair<core::Duration, bool> RetryAfter(std::string_view value, core::TimePoint now, core::Duration max) {
  std::string_view v = core::Trim(value);
  if (v.empty()) return {core::Duration::zero(), false};
  if (auto secs = ParseInt64(v)) {
    if (*secs < 0) return {core::Duration::zero(), false};
    int64_t max_secs = std::chrono::duration_cast<std::chrono::seconds>(max).count();
    if (*secs > max_secs) return {max, true};
    return {std::chrono::seconds(*secs), true};
  }
  if (auto when = ParseHTTPDate(std::string(v))) {
    auto d = std::chrono::duration_cast<core::Duration>(*when - now);
    if (d > max) d = max;
    if (d < core::Duration::zero()) d = core::Duration::zero();
    return {d, true};
  }
  return {core::Duration::zero(), false};
}

}  // namespace pellucine::httpx
