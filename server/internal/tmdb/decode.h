// Lenient reading of TMDB's JSON, shared by the records and the list
// replies: a missing key or a value of the wrong type reads as the zero value.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellucine::tmdb::decode {

using Json = nlohmann::json;

inline void Decode(const Json& j, int64_t& out) {
  out = 0;
  if (j.is_number_integer()) {
    out = j.get<int64_t>();
  } else if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) out = static_cast<int64_t>(u);
  } else if (j.is_number_float()) {
    // 42.0 is still a whole number; 42.5 is not an integer at all.
    double d = j.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) out = static_cast<int64_t>(d);
  }
}

inline void Decode(const Json& j, double& out) { out = j.is_number() ? j.get<double>() : 0; }
inline void Decode(const Json& j, bool& out) { out = j.is_boolean() && j.get<bool>(); }
inline void Decode(const Json& j, std::string& out) {
  if (j.is_string()) {
    out = j.get_ref<const std::string&>();
  } else {
    out.clear();
  }
}

template <class T>
  requires requires(const Json& j, T& v) { from_json(j, v); }
inline void Decode(const Json& j, T& out) {
  from_json(j, out);
}

// One JSON object read field by field; anything but an object reads as empty.
class Fields {
 public:
  explicit Fields(const Json& j) : j_(j.is_object() ? &j : nullptr) {}

  template <class T>
  void Get(const char* key, T& out) const {
    out = T{};
    if (const Json* v = Find(key)) Decode(*v, out);
  }

  template <class T>
  void Get(const char* key, std::vector<T>& out) const {
    out.clear();
    const Json* v = Find(key);
    if (!v || !v->is_array()) return;
    out.reserve(v->size());
    for (const auto& e : *v) Decode(e, out.emplace_back());
  }

  // An optional record: absent for a missing key, null or a non-object.
  template <class T>
  void Get(const char* key, std::optional<T>& out) const {
    out.reset();
    const Json* v = Find(key);
    if (!v || !v->is_object()) return;
    Decode(*v, out.emplace());
  }

 private:
  const Json* Find(const char* key) const {
    if (!j_) return nullptr;
    auto it = j_->find(key);
    return it == j_->end() ? nullptr : &*it;
  }
  const Json* j_;
};

}  // namespace pellucine::tmdb::decode
