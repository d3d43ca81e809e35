/*
 * Holds the non-template half of record descriptors: gathering located validation errors, the
 * checks codecs run once a value has decoded, the mapping of field options onto JSON Schema
 * keywords, and name reservation for the schema registry. A codec decodes a value and then calls
 * CheckText, CheckNumber or CheckCount, each failing rule adding one entry through Errors::Add,
 * which alone decides whether the offending value is echoed. Compiled keeps each regex pattern it
 * meets, so a pattern compiles once and is shared under a mutex.
 */
#include "api/record.h"

#include "core/time_text.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>

namespace pellucine::api {

void Errors::Add(std::string location, std::string message, const Json* value, bool secret) {
  ErrorDetail d;
  d.location = std::move(location);
  d.message = std::move(message);
  // Arrays, objects, binary values, secret values and strings over kMaxEchoBytes leave value_json
  // empty, so ProblemJSON writes no value for them.
  const bool echo = value && !secret && value->is_primitive() && !value->is_binary() &&
                    (!value->is_string() || value->get_ref<const std::string&>().size() <= kMaxEchoBytes);
  if (echo) d.value_json = value->dump(-1, ' ', false, Json::error_handler_t::replace);
  list.push_back(std::move(d));
}

void Errors::AddText(std::string location, std::string message, std::string_view text, bool secret) {
  Json v = std::string(text);
  // An empty text passes no value, so nothing is echoed.
  Add(std::move(location), std::move(message), text.empty() ? nullptr : &v, secret);
}

std::string FormatTime(core::TimePoint t) { return core::FormatRFC3339(t, true); }

std::optional<core::TimePoint> ParseTime(std::string_view s) { return core::ParseRFC3339(s); }

namespace {

size_t CountRunes(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) {
    // Counts UTF-8 code points by skipping continuation bytes: "é" is two bytes and counts once.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string Number(double d) {
  // Whole numbers print without a fraction: 5.0 gives "5", while 2.5 goes through fmt as "2.5".
  if (d == static_cast<double>(static_cast<int64_t>(d))) return std::to_string(static_cast<int64_t>(d));
  return fmt::format("{}", d);
}

const RE2& Compiled(const std::string& pattern) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<RE2>> cache;
  std::lock_guard lock(mu);
  // The first sight of a pattern inserts an empty slot; slots are never removed, so returned
  // references stay valid.
  auto& slot = cache[pattern];
  // Quiet keeps a bad pattern from logging; its object then reports !ok(), which CheckText counts
  // as a mismatch.
  if (!slot) slot = std::make_unique<RE2>(pattern, RE2::Quiet);
  return *slot;
}

std::string JoinEnum(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i];
  return out;
}

}  // namespace

void CheckText(const std::string& v, const FieldOpts& o, Errors& e, const std::string& loc) {
  Json raw = v;
  size_t n = (o.min_length || o.max_length) ? CountRunes(v) : 0;
  if (o.min_length && n < *o.min_length) {
    e.Add(loc, "expected length >= " + std::to_string(*o.min_length), &raw, o.secret);
  }
  if (o.max_length && n > *o.max_length) {
    e.Add(loc, "expected length <= " + std::to_string(*o.max_length), &raw, o.secret);
  }
  if (!o.const_value.empty() && v != o.const_value) {
    e.Add(loc, "expected value to be " + o.const_value, &raw, o.secret);
  }
  if (!o.enum_values.empty() && std::find(o.enum_values.begin(), o.enum_values.end(), v) == o.enum_values.end()) {
    // For enum_values {"a","b"} the message reads expected value to be one of "a, b".
    e.Add(loc, "expected value to be one of \"" + JoinEnum(o.enum_values) + "\"", &raw, o.secret);
  }
  if (!o.pattern.empty()) {
    const RE2& re = Compiled(o.pattern);
    // PartialMatch finds the pattern anywhere in the text unless the pattern anchors itself.
    if (!re.ok() || !RE2::PartialMatch(v, re)) {
      e.Add(loc, "expected string to match pattern " + o.pattern, &raw, o.secret);
    }
  }
  if (o.format == "date-time" && !ParseTime(v)) {
    e.Add(loc, "expected string to be RFC 3339 date-time", &raw, o.secret);
  }
}

void CheckNumber(double v, const FieldOpts& o, Errors& e, const std::string& loc, const Json* raw) {
  if (o.minimum && v < *o.minimum) e.Add(loc, "expected number >= " + Number(*o.minimum), raw, o.secret);
  if (o.maximum && v > *o.maximum) e.Add(loc, "expected number <= " + Number(*o.maximum), raw, o.secret);
  if (!o.enum_values.empty()) {
    bool hit = false;
    for (const auto& x : o.enum_values) {
      auto j = Json::parse(x, nullptr, false);
      // Enum texts that are not JSON numbers never match; "1" matches 1.0 since the comparison is
      // on doubles.
      if (!j.is_discarded() && j.is_number() && j.get<double>() == v) hit = true;
    }
    if (!hit) e.Add(loc, "expected value to be one of \"" + JoinEnum(o.enum_values) + "\"", raw, o.secret);
  }
}

void CheckCount(size_t n, const FieldOpts& o, Errors& e, const std::string& loc) {
  if (o.min_length && n < *o.min_length) e.Add(loc, "expected array length >= " + std::to_string(*o.min_length));
  if (o.max_length && n > *o.max_length) e.Add(loc, "expected array length <= " + std::to_string(*o.max_length));
}

void ApplyOpts(OJson& s, const FieldOpts& o, bool is_array) {
  if (!o.doc.empty()) s["description"] = o.doc;
  if (!o.format.empty()) s["format"] = o.format;
  if (!o.const_value.empty()) s["const"] = o.const_value;
  if (!o.enum_values.empty()) {
    OJson arr = OJson::array();
    // Numeric is judged by the type already in the schema, so this must run after the codec's
    // Schema; a numeric enum text that fails to parse stays a string.
    bool numeric = s.value("type", "") == "integer" || s.value("type", "") == "number";
    for (const auto& v : o.enum_values) {
      if (numeric) {
        auto j = OJson::parse(v, nullptr, false);
        arr.push_back(j.is_discarded() ? OJson(v) : j);
      } else {
        arr.push_back(v);
      }
    }
    if (is_array && s.contains("items")) s["items"]["enum"] = std::move(arr);
    else s["enum"] = std::move(arr);
  }
  if (o.minimum) s["minimum"] = *o.minimum;
  if (o.maximum) s["maximum"] = *o.maximum;
  if (o.min_length) s[is_array ? "minItems" : "minLength"] = *o.min_length;
  if (o.max_length) s[is_array ? "maxItems" : "maxLength"] = *o.max_length;
  if (!o.pattern.empty()) s["pattern"] = o.pattern;
  if (!o.default_json.empty()) {
    auto j = OJson::parse(o.default_json, nullptr, false);
    if (!j.is_discarded()) s["default"] = j;
  }
  if (!o.example_json.empty()) {
    auto j = OJson::parse(o.example_json, nullptr, false);
    if (!j.is_discarded()) s["examples"] = OJson::array({j});
  }
}

const OJson* SchemaRegistry::Find(const std::string& name) const {
  auto it = schemas_.find(name);
  return it == schemas_.end() ? nullptr : &*it;
}

std::string SchemaRegistry::Reserve(std::type_index key, const std::string& name, const std::string& package) {
  std::string base = namer_ ? namer_(name, package) : name;
  std::string pick = base;
  // Two different records that end up with one name keep apart by a number.
  for (int n = 2; schemas_.contains(pick); ++n) pick = base + std::to_string(n);
  names_[key] = pick;
  // names_ is set before the schema is built, so a record that refers to itself gets a $ref from
  // Ref instead of recursing; this placeholder keeps the name taken until Ref stores the real
  // schema.
  schemas_[pick] = OJson::object();
  return pick;
}

}  // namespace pellucine::api
