/*
 * Decodes request-targets and query strings. SplitTarget reduces a target to a decoded path and
 * the undecoded query, and ParseQuery splits a query into decoded key-value pairs in their order.
 * Both rely on PercentDecode, which fails on any malformed escape.
 */
#include "httpd/url.h"

#include "core/text.h"

namespace pellucine::httpd {

namespace {
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> PercentDecode(std::string_view s, bool plus_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // An escape needs two characters after "%". For "%4", i+2 equals the size, so decoding
      // fails.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = Hex(s[i + 1]);
      int lo = Hex(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) { return core::PercentEncode(s); }

std::optional<Target> SplitTarget(std::string_view target) {
  if (target == "*") return Target{"*", ""};
  if (!target.starts_with("/")) {
    // absolute-form: scheme://authority/path
    auto scheme = target.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  Target t;
  auto q = target.find('?');
  std::string_view path = target.substr(0, q);
  if (q != std::string_view::npos) t.raw_query = std::string(target.substr(q + 1));
  if (auto h = t.raw_query.find('#'); h != std::string::npos) t.raw_query.resize(h);
  // The path is decoded with plus_space off, so "+" stays a plus in the path.
  auto decoded = PercentDecode(path, false);
  if (!decoded) return std::nullopt;
  t.path = std::move(*decoded);
  return t;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    // Empty parts from "&&" or a trailing "&" are skipped, and a part without "=" gets an empty
    // value. A pair with a bad escape is dropped on its own, and the rest of the query is kept.
    if (part.empty()) continue;
    auto eq = part.find('=');
    auto k = PercentDecode(part.substr(0, eq), true);
    auto v = PercentDecode(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1), true);
    if (!k || !v) continue;
    out.emplace_back(std::move(*k), std::move(*v));
  }
  return out;
}

}  // namespace pellucine::httpd
