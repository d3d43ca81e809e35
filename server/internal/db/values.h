// Database values: what a query binds (Arg) and what an untyped result column
// holds (Value).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock.h"

namespace pellucine::db {

using Blob = std::vector<std::uint8_t>;

// A flag as the integer the tables store (0 or 1).
inline int64_t BoolInt(bool b) { return b ? 1 : 0; }

// One bound parameter: NULL, integer, real, text, blob, or a list that
// expands into one placeholder per element (see List).
class Arg {
 public:
  enum class Kind { kNull, kInt, kReal, kText, kBlob, kList };

  Arg() = default;
  Arg(std::nullopt_t) {}
  Arg(std::nullptr_t) {}
  template <std::integral T>
  Arg(T v) : kind_(Kind::kInt), int_(static_cast<int64_t>(v)) {}
  Arg(double v) : kind_(Kind::kReal), real_(v) {}
  Arg(const char* v) : kind_(Kind::kText), text_(v) {}
  Arg(std::string_view v) : kind_(Kind::kText), text_(v) {}
  Arg(std::string v) : kind_(Kind::kText), text_(std::move(v)) {}
  Arg(Blob v) : kind_(Kind::kBlob), blob_(std::move(v)) {}
  template <class T>
  Arg(const std::optional<T>& v) {
    if (v) *this = Arg(*v);
  }

  Kind kind() const { return kind_; }
  int64_t int_value() const { return int_; }
  double real_value() const { return real_; }
  const std::string& text() const { return text_; }
  const Blob& blob() const { return blob_; }
  // For a list: its name in the query's "/*SLICE:name*/?" marker and its elements.
  const std::string& list_name() const { return text_; }
  const std::vector<Arg>& elements() const { return list_; }

  template <class Range>
  friend Arg List(std::string_view name, const Range& items);

 private:
  Kind kind_ = Kind::kNull;
  int64_t int_ = 0;
  double real_ = 0;
  std::string text_;
  Blob blob_;
  std::vector<Arg> list_;
};

// A list parameter, bound where the query text holds "/*SLICE:name*/?": the
// marker becomes one "?" per element, or NULL when the list is empty (so a
// membership test matches no row).
template <class Range>
Arg List(std::string_view name, const Range& items) {
  Arg a;
  a.kind_ = Arg::Kind::kList;
  a.text_ = std::string(name);
  for (const auto& item : items) a.list_.emplace_back(item);
  return a;
}

// An untyped result column (a MAX over a column, a COALESCE over a subquery),
// carrying the value as the database gave it.
struct Value {
  std::variant<std::monostate, int64_t, double, std::string, Blob> v;

  bool IsNull() const { return std::holds_alternative<std::monostate>(v); }
  // The integer for an integer or a real (truncated), 0 otherwise.
  int64_t Int64() const;
  // The stored time when the value is text, the zero time otherwise.
  core::TimePoint Time() const;
};

}  // namespace pellucine::db
