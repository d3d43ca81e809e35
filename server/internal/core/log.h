// The structured logger: one line per record on standard output (or a given
// writer), as key=value text or as JSON objects.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/text.h"

namespace pellucine::core {

// Levels as numbers, so that "INFO+2" is a level of its own.
namespace level {
inline constexpr int kDebug = -4;
inline constexpr int kInfo = 0;
inline constexpr int kWarn = 4;
inline constexpr int kError = 8;
}  // namespace level

// "DEBUG", "INFO", "WARN", "ERROR", with "+n"/"-n" for levels in between.
std::string LevelText(int lvl);
// Names in any case with an optional signed offset ("warn", "INFO+2");
// nullopt when unreadable.
std::optional<int> ParseLevel(std::string_view text);

struct Attr {
  using Value = std::variant<std::monostate, std::string, int64_t, uint64_t, double, bool, Duration, TimePoint>;

  std::string key;
  Value value;

  Attr(std::string k, const char* v) : key(std::move(k)), value(std::string(v ? v : "")) {}
  Attr(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  Attr(std::string k, std::string_view v) : key(std::move(k)), value(std::string(v)) {}
  Attr(std::string k, bool v) : key(std::move(k)), value(v) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, bool>)
  Attr(std::string k, T v) : key(std::move(k)), value(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Attr(std::string k, T v) : key(std::move(k)), value(static_cast<uint64_t>(v)) {}
  Attr(std::string k, double v) : key(std::move(k)), value(v) {}
  template <class Rep, class Period>
  Attr(std::string k, std::chrono::duration<Rep, Period> d)
      : key(std::move(k)), value(std::chrono::duration_cast<Duration>(d)) {}
  Attr(std::string k, TimePoint t) : key(std::move(k)), value(t) {}
  Attr(std::string k, const Error& e) : key(std::move(k)), value(e.message()) {}
};

class Logger {
 public:
  enum class Format { kText, kJSON };
  using Writer = std::function<void(std::string_view line)>;

  // Discards everything.
  Logger();
  // Writes records at min_level or above through writer (standard output when empty).
  Logger(int min_level, Format format, Writer writer = {}, const Clock* clock = nullptr);

  bool Enabled(int lvl) const;
  void Log(int lvl, std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void Log(int lvl, std::string_view msg, const std::vector<Attr>& attrs) const;
  void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {}) const { Log(level::kDebug, msg, attrs); }
  void Info(std::string_view msg, std::initializer_list<Attr> attrs = {}) const { Log(level::kInfo, msg, attrs); }
  void Warn(std::string_view msg, std::initializer_list<Attr> attrs = {}) const { Log(level::kWarn, msg, attrs); }
  void Error(std::string_view msg, std::initializer_list<Attr> attrs = {}) const { Log(level::kError, msg, attrs); }

  // A logger that adds attrs to every record.
  Logger With(std::initializer_list<Attr> attrs) const;

  // Renders one record without the trailing newline (exposed for tests).
  std::string Render(TimePoint t, int lvl, std::string_view msg, const std::vector<Attr>& attrs) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  std::vector<Attr> with_;
};

// The process logger from configuration texts: an unreadable level means info;
// format "json" gives JSON lines, anything else key=value text.
Logger NewLogger(std::string_view level_text, std::string_view format, Logger::Writer writer = {});

}  // namespace pellucine::core
