#include "db/values.h"

#include "db/stored_time.h"

namespace pellucine::db {

int64_t Value::Int64() const {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) {
    // Out of range (or NaN) has no integer; read as 0 like any other non-number.
    if (!(*d > -9.2e18 && *d < 9.2e18)) return 0;
    return static_cast<int64_t>(*d);
  }
  return 0;
}

core::TimePoint Value::Time() const {
  if (const auto* s = std::get_if<std::string>(&v)) return ParseTime(*s);
  return core::TimePoint{};
}

}  // namespace pellucine::db
