#include "core/log.h"

#include "core/time_text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <mutex>

namespace pellucine::core {

std::string LevelText(int lvl) {
  auto with_offset = [](const char* name, int off) {
    return off == 0 ? std::string(name) : fmt::format("{}{:+d}", name, off);
  };
  if (lvl < level::kInfo) return with_offset("DEBUG", lvl - level::kDebug);
  if (lvl < level::kWarn) return with_offset("INFO", lvl - level::kInfo);
  if (lvl < level::kError) return with_offset("WARN", lvl - level::kWarn);
  return with_offset("ERROR", lvl - level::kError);
}

std::optional<int> ParseLevel(std::string_view text) {
  std::string_view name = text;
  int offset = 0;
  if (auto pos = text.find_first_of("+-"); pos != std::string_view::npos) {
    name = text.substr(0, pos);
    std::string_view num = text.substr(pos + (text[pos] == '+' ? 1 : 0));
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), offset);
    if (ec != std::errc() || p != num.data() + num.size()) return std::nullopt;
  }
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  int base;
  if (lower == "debug") base = level::kDebug;
  else if (lower == "info") base = level::kInfo;
  else if (lower == "warn") base = level::kWarn;
  else if (lower == "error") base = level::kError;
  else return std::nullopt;
  return base + offset;
}

struct Logger::Sink {
  bool discard = true;
  int min_level = level::kInfo;
  enum Logger::Format format = Logger::Format::kText;
  Writer writer;
  const Clock* clock = nullptr;
  std::mutex mu;
};

namespace {

void WriteStdout(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    if (n <= 0) return;
    line.remove_prefix(static_cast<size_t>(n));
  }
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return std::string(buf, p);
}

bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      // Non-ASCII text is printed as is only when it is valid UTF-8.
      return ValidUTF8(s) != s || s.find("\xC2\xA0") != std::string_view::npos;
    }
    if (c == ' ' || c == '=' || c == '"' || c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string TextValue(const Attr::Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "<nil>";
        else if constexpr (std::is_same_v<T, std::string>) return NeedsQuoting(x) ? Quote(x) : x;
        else if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
        else if constexpr (std::is_same_v<T, double>) return FormatFloat(x);
        else if constexpr (std::is_same_v<T, Duration>) return FormatDuration(x);
        else if constexpr (std::is_same_v<T, TimePoint>) return FormatRFC3339(x, false);
        else return std::to_string(x);
      },
      v);
}

nlohmann::json JSONValue(const Attr::Value& v) {
  return std::visit(
      [](const auto& x) -> nlohmann::json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
        else if constexpr (std::is_same_v<T, Duration>) return x.count();
        else if constexpr (std::is_same_v<T, TimePoint>) return FormatRFC3339(x, false);
        else if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(x) || std::isinf(x)) return FormatFloat(x);
          return x;
        } else return x;
      },
      v);
}

}  // namespace

Logger::Logger() : sink_(std::make_shared<Sink>()) {}

Logger::Logger(int min_level, enum Format format, Writer writer, const Clock* clock) : sink_(std::make_shared<Sink>()) {
  sink_->discard = false;
  sink_->min_level = min_level;
  sink_->format = format;
  sink_->writer = writer ? std::move(writer) : Writer(WriteStdout);
  sink_->clock = clock;
}

bool Logger::Enabled(int lvl) const { return !sink_->discard && lvl >= sink_->min_level; }

std::string Logger::Render(TimePoint t, int lvl, std::string_view msg, const std::vector<Attr>& attrs) const {
  if (sink_->format == Format::kJSON) {
    nlohmann::ordered_json j;
    j["time"] = FormatRFC3339(t, false);
    j["level"] = LevelText(lvl);
    j["msg"] = std::string(msg);
    for (const auto& a : with_) j[a.key] = JSONValue(a.value);
    for (const auto& a : attrs) j[a.key] = JSONValue(a.value);
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::string out = "time=" + FormatRFC3339(t, false, 3) + " level=" + LevelText(lvl) + " msg=";
  std::string m(msg);
  out += NeedsQuoting(m) ? Quote(m) : m;
  auto append = [&](const Attr& a) {
    out.push_back(' ');
    out += NeedsQuoting(a.key) ? Quote(a.key) : a.key;
    out.push_back('=');
    out += TextValue(a.value);
  };
  for (const auto& a : with_) append(a);
  for (const auto& a : attrs) append(a);
  return out;
}

void Logger::Log(int lvl, std::string_view msg, const std::vector<Attr>& attrs) const {
  if (!Enabled(lvl)) return;
  TimePoint now = sink_->clock ? sink_->clock->Now() : std::chrono::system_clock::now();
  std::string line = Render(now, lvl, msg, attrs);
  line.push_back('\n');
  std::lock_guard lock(sink_->mu);
  sink_->writer(line);
}

void Logger::Log(int lvl, std::string_view msg, std::initializer_list<Attr> attrs) const {
  if (!Enabled(lvl)) return;
  Log(lvl, msg, std::vector<Attr>(attrs));
}

Logger Logger::With(std::initializer_list<Attr> attrs) const {
  Logger l = *this;
  l.with_.insert(l.with_.end(), attrs.begin(), attrs.end());
  return l;
}

Logger NewLogger(std::string_view level_text, std::string_view format, Logger::Writer writer) {
  int lvl = ParseLevel(level_text).value_or(level::kInfo);
  return Logger(lvl, format == "json" ? Logger::Format::kJSON : Logger::Format::kText, std::move(writer));
}

}  // namespace pellucine::core
