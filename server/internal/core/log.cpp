#include "core/log.h"

#include "core/log_output.h"
#include "core/time_text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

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
  Writer writer;  // empty: standard output through the process's log buffer
  const Clock* clock = nullptr;
  std::mutex mu;
  std::atomic<uint64_t> dropped{0};  // debug lines the full buffer refused
};

namespace {

void WriteStdout(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    if (n <= 0) return;
    line.remove_prefix(static_cast<size_t>(n));
  }
}

// Standard output's lines pass through this bounded buffer, and one thread
// writes them out, so that nobody who logs waits on a write. When the buffer
// is full a debug line is dropped (and counted by its logger) while other
// lines wait for room.
class OutputBuffer {
 public:
  static constexpr size_t kMaxBytes = 4 << 20;

  static OutputBuffer& Get() {
    // Never destroyed: lines may be logged while the process exits.
    static OutputBuffer* b = [] {
      auto* p = new OutputBuffer();
      std::atexit([] { FlushLogs(); });
      return p;
    }();
    return *b;
  }

  bool Put(std::string line, bool droppable) {
    std::unique_lock lock(mu_);
    StartLocked();
    if (bytes_ + line.size() > kMaxBytes && !lines_.empty()) {
      if (droppable) return false;
      room_.wait(lock, [&] { return bytes_ + line.size() <= kMaxBytes || lines_.empty(); });
    }
    bytes_ += line.size();
    lines_.push_back(std::move(line));
    // A writer that is busy takes this line with its next batch unasked.
    if (waiting_) ready_.notify_one();
    return true;
  }

  // Waits until everything buffered so far is written, for at most limit.
  void Flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    uint64_t target = queued_ + lines_.size();
    if (!writer_.joinable()) return;
    idle_.wait_for(lock, limit, [&] { return written_ >= target; });
  }

 private:
  void StartLocked() {
    if (writer_.joinable()) return;
    // The writer takes no signals: a process that waits for them on a
    // thread of its own must not have them land here.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    writer_ = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      waiting_ = true;
      ready_.wait(lock, [&] { return !lines_.empty(); });
      waiting_ = false;
      std::deque<std::string> batch;
      batch.swap(lines_);
      bytes_ = 0;
      queued_ += batch.size();
      room_.notify_all();
      lock.unlock();
      std::string out;
      for (auto& l : batch) {
        out += l;
        if (out.size() >= 64 * 1024) {
          WriteStdout(out);
          out.clear();
        }
      }
      WriteStdout(out);
      lock.lock();
      written_ += batch.size();
      idle_.notify_all();
      // Let lines gather for a moment: under load one write then takes many,
      // and those who log rarely find the writer asleep to be woken.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable ready_, room_, idle_;
  std::deque<std::string> lines_;
  size_t bytes_ = 0;
  bool waiting_ = false;  // the writer sleeps until lines come
  uint64_t queued_ = 0;   // lines taken by the writer
  uint64_t written_ = 0;  // lines written out
  std::thread writer_;
};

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
  sink_->writer = std::move(writer);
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
  if (!sink_->writer) {
    auto& out = OutputBuffer::Get();
    if (uint64_t n = sink_->dropped.exchange(0); n > 0) {
      std::string note = Render(now, level::kWarn, "log buffer full; debug lines dropped", {{"count", n}});
      note.push_back('\n');
      if (!out.Put(std::move(note), false)) sink_->dropped += n;
    }
    if (!out.Put(std::move(line), lvl < level::kInfo)) ++sink_->dropped;
    return;
  }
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

void FlushLogs() { OutputBuffer::Get().Flush(std::chrono::seconds(2)); }

std::string Clip(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  size_t n = max;
  // Back off to the start of a sequence: continuation bytes are 10xxxxxx.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n)) + "...";
}

Logger NewLogger(std::string_view level_text, std::string_view format, Logger::Writer writer) {
  int lvl = ParseLevel(level_text).value_or(level::kInfo);
  return Logger(lvl, format == "json" ? Logger::Format::kJSON : Logger::Format::kText, std::move(writer));
}

}  // namespace pellucine::core
