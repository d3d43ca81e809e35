// Record descriptors: one description per type drives JSON decoding with
// located validation errors, JSON encoding (member order, omit-when-empty) and
// the JSON Schema of the API document.
//
//   struct Health { std::string status; core::TimePoint time; };
//   inline void Describe(api::Record<Health>& r) {
//     r.Name("Health");
//     r.Field("status", &Health::status, {.doc = "always ok", .const_value = "ok"});
//     r.Field("time", &Health::time);
//   }
//
// Operation inputs and outputs use the same descriptor with Path, Query,
// Header, Body and Status entries instead of (or besides) JSON members.
#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "api/problem.h"
#include "core/clock.h"

namespace pellucine::api {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Options of one field, read in three places: decoding checks (CheckText, CheckNumber,
// CheckCount), schema keywords (ApplyOpts) and encoding (omit_empty). Designated initializers must
// name members in declaration order, so reordering these members breaks descriptors written like
// {.doc = ..., .const_value = ...}.
struct FieldOpts {
  std::string doc{};
  // Left out of answers when empty (zero, "", empty list, absent); optional in the schema.
  bool omit_empty = false;
  // Whether input must carry it. Default: JSON members unless omit_empty;
  // path parameters always; query and header parameters never.
  std::optional<bool> required{};
  // Never echoed back in validation errors (passwords, tokens).
  bool secret = false;
  // Inclusive bounds: with minimum 1, the value 1 passes and 0 fails.
  std::optional<double> minimum{};
  std::optional<double> maximum{};
  // Characters of a text, items of a list.
  std::optional<size_t> min_length{};
  std::optional<size_t> max_length{};
  // For a list these pass down to each item.
  std::vector<std::string> enum_values{};  // texts, or JSON numbers written as text for numeric fields
  std::string const_value{};               // a fixed text
  std::string pattern{};                   // RE2 syntax
  std::string format{};                    // "date-time", "email", "uri", ...
  // JSON text run through the field's own decode when the member is missing, so it is checked like
  // input; ApplyOpts also writes it as the schema default.
  std::string default_json{};              // used when the input leaves it out
  std::string example_json{};
};

// Located input failures gathered while decoding.
struct Errors {
  // Entries in the order the checks added them.
  std::vector<ErrorDetail> list;
  // The value is echoed only when it is a scalar and, for a string, at most
  // kMaxEchoBytes long: an error answer never grows with the input.
  static constexpr size_t kMaxEchoBytes = 256;
  // A null value or secret set stores the error without a value.
  void Add(std::string location, std::string message, const Json* value = nullptr, bool secret = false);
  void AddText(std::string location, std::string message, std::string_view text, bool secret = false);
  bool empty() const { return list.empty(); }
};

// Declared ahead because every codec's Schema takes a registry before its definition.
class SchemaRegistry;

// Text and JSON forms of times: RFC 3339 in UTC, up to nine fraction digits
// with trailing zeros left out.
std::string FormatTime(core::TimePoint t);
std::optional<core::TimePoint> ParseTime(std::string_view s);

// Shared checks (in record.cpp).
void CheckText(const std::string& v, const FieldOpts& o, Errors& e, const std::string& loc);
// raw is what an error echoes; it may be null.
void CheckNumber(double v, const FieldOpts& o, Errors& e, const std::string& loc, const Json* raw);
// Count errors carry no value to echo.
void CheckCount(size_t n, const FieldOpts& o, Errors& e, const std::string& loc);
// Adds the options' keywords to a field schema.
void ApplyOpts(OJson& schema, const FieldOpts& o, bool is_array);

template <class T>
class Record;

// A class counts as described when a Describe(Record<T>&) call resolves, by ordinary or
// argument-dependent lookup; such types use the record Codec at the end.
template <class T>
concept Described = std::is_class_v<T> && requires(Record<T>& r) { Describe(r); };

// Each codec gives Encode, Empty, Decode, FromText and Schema; the second parameter lets enable_if
// select the numeric specializations.
template <class T, class = void>
struct Codec;

// ---------------------------------------------------------------- scalars

template <>
struct Codec<std::string> {
  static void Encode(OJson& out, const std::string& v) { out = v; }
  static bool Empty(const std::string& v) { return v.empty(); }
  static void Decode(const Json& in, std::string& v, Errors& e, const std::string& loc, const FieldOpts& o) {
    // A non-string adds an error and leaves v unchanged.
    if (!in.is_string()) return e.Add(loc, "expected string", &in, o.secret);
    v = in.get<std::string>();
    CheckText(v, o, e, loc);
  }
  static void FromText(const std::vector<std::string>& t, std::string& v, Errors& e, const std::string& loc,
                       const FieldOpts& o) {
    // No text decodes as "", which is still checked, so a min_length of 1 reports a missing
    // parameter.
    v = t.empty() ? std::string() : t.front();
    CheckText(v, o, e, loc);
  }
  static OJson Schema(SchemaRegistry&) { return OJson{{"type", "string"}}; }
};

template <>
struct Codec<bool> {
  static void Encode(OJson& out, bool v) { out = v; }
  // false is empty, so omit_empty leaves a false member out of answers.
  static bool Empty(bool v) { return !v; }
  static void Decode(const Json& in, bool& v, Errors& e, const std::string& loc, const FieldOpts&) {
    if (!in.is_boolean()) return e.Add(loc, "expected boolean", &in);
    v = in.get<bool>();
  }
  static void FromText(const std::vector<std::string>& t, bool& v, Errors& e, const std::string& loc,
                       const FieldOpts&) {
    std::string s = t.empty() ? "" : t.front();
    // Only these spellings are accepted: "yes" adds "invalid boolean" with "yes" as the value.
    if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") v = true;
    else if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") v = false;
    else e.AddText(loc, "invalid boolean", s);
  }
  static OJson Schema(SchemaRegistry&) { return OJson{{"type", "boolean"}}; }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static void Encode(OJson& out, I v) { out = v; }
  static bool Empty(I v) { return v == 0; }
  static void Decode(const Json& in, I& v, Errors& e, const std::string& loc, const FieldOpts& o) {
    if (in.is_number_integer()) {
      if constexpr (std::is_unsigned_v<I>) {
        // An unsigned target takes only non-negative integers that fit: for uint8_t, 255 passes
        // while 256 and -1 give "expected integer in range".
        if (in.is_number_unsigned() && in.get<uint64_t>() <= std::numeric_limits<I>::max()) {
          v = static_cast<I>(in.get<uint64_t>());
          return CheckNumber(static_cast<double>(v), o, e, loc, &in);
        }
      } else {
        // The parser stores non-negative integers as unsigned, so a value above INT64_MAX is
        // compared to I's maximum without passing through int64_t.
        if (in.is_number_unsigned()) {
          if (in.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
            v = static_cast<I>(in.get<uint64_t>());
            return CheckNumber(static_cast<double>(v), o, e, loc, &in);
          }
        } else {
          // For int8_t, -128 passes and -129 gives "expected integer in range".
          int64_t x = in.get<int64_t>();
          if (x >= static_cast<int64_t>(std::numeric_limits<I>::min()) &&
              x <= static_cast<int64_t>(std::numeric_limits<I>::max())) {
            v = static_cast<I>(x);
            return CheckNumber(static_cast<double>(v), o, e, loc, &in);
          }
        }
      }
      return e.Add(loc, "expected integer in range", &in);
    }
    // Reached for floats and non-numbers: JSON 1.0 is a float and gives "expected integer".
    return e.Add(loc, "expected integer", &in);
  }
  static void FromText(const std::vector<std::string>& t, I& v, Errors& e, const std::string& loc,
                       const FieldOpts& o) {
    std::string s = t.empty() ? "" : t.front();
    // from_chars must consume the whole text: "12abc" stops early, and "+5" or an out-of-range
    // value fails, each giving "invalid integer".
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return e.AddText(loc, "invalid integer", s);
    // The parsed value is wrapped as JSON so CheckNumber can echo it.
    Json raw = v;
    CheckNumber(static_cast<double>(v), o, e, loc, &raw);
  }
  static OJson Schema(SchemaRegistry&) {
    // 8-byte integers are int64; every narrower type, even int8_t, is labelled int32.
    return OJson{{"type", "integer"}, {"format", sizeof(I) > 4 ? "int64" : "int32"}};
  }
};

template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static void Encode(OJson& out, F v) { out = v; }
  static bool Empty(F v) { return v == 0; }
  static void Decode(const Json& in, F& v, Errors& e, const std::string& loc, const FieldOpts& o) {
    // Integer JSON is accepted too and converted to F.
    if (!in.is_number()) return e.Add(loc, "expected number", &in);
    v = in.get<F>();
    CheckNumber(static_cast<double>(v), o, e, loc, &in);
  }
  static void FromText(const std::vector<std::string>& t, F& v, Errors& e, const std::string& loc,
                       const FieldOpts& o) {
    std::string s = t.empty() ? "" : t.front();
    char* end = nullptr;
    // strtod follows the C locale's decimal point and also takes forms such as "1e3" and "inf";
    // only leftover text after the number fails.
    double d = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) return e.AddText(loc, "invalid float", s);
    v = static_cast<F>(d);
    // raw holds the double before narrowing to F, so checks see the text's value.
    Json raw = d;
    CheckNumber(d, o, e, loc, &raw);
  }
  static OJson Schema(SchemaRegistry&) {
    return OJson{{"type", "number"}, {"format", sizeof(F) > 4 ? "double" : "float"}};
  }
};

template <>
struct Codec<core::TimePoint> {
  static void Encode(OJson& out, core::TimePoint v) { out = FormatTime(v); }
  // The epoch counts as empty, so omit_empty leaves an unset time out.
  static bool Empty(core::TimePoint v) { return v.time_since_epoch().count() == 0; }
  static void Decode(const Json& in, core::TimePoint& v, Errors& e, const std::string& loc, const FieldOpts&) {
    if (!in.is_string()) return e.Add(loc, "expected string", &in);
    auto t = ParseTime(in.get<std::string>());
    // The bad text itself is echoed, within the Errors echo limits.
    if (!t) return e.Add(loc, "expected string to be RFC 3339 date-time", &in);
    v = *t;
  }
  static void FromText(const std::vector<std::string>& t, core::TimePoint& v, Errors& e, const std::string& loc,
                       const FieldOpts&) {
    std::string s = t.empty() ? "" : t.front();
    auto p = ParseTime(s);
    if (!p) return e.AddText(loc, "invalid date/time for format date-time", s);
    v = *p;
  }
  static OJson Schema(SchemaRegistry&) { return OJson{{"type", "string"}, {"format", "date-time"}}; }
};

// Any JSON value, passed through.
template <>
struct Codec<Json> {
  // The unordered and ordered JSON types convert through text; replacing invalid UTF-8 keeps the
  // dump from throwing.
  static void Encode(OJson& out, const Json& v) { out = OJson::parse(v.dump(-1, ' ', false, Json::error_handler_t::replace)); }
  static bool Empty(const Json& v) { return v.is_null(); }
  // No checks: any value, null included, is kept as it is.
  static void Decode(const Json& in, Json& v, Errors&, const std::string&, const FieldOpts&) { v = in; }
  static void FromText(const std::vector<std::string>& t, Json& v, Errors&, const std::string&, const FieldOpts&) {
    // A parameter stays a JSON string; its text is never parsed as JSON.
    v = t.empty() ? Json() : Json(t.front());
  }
  static OJson Schema(SchemaRegistry&) { return OJson::object(); }
};

// A JSON value whose member order is kept, written as it is (a record that
// another package already renders, such as a name guess or a probe record).
template <>
struct Codec<OJson> {
  static void Encode(OJson& out, const OJson& v) { out = v; }
  static bool Empty(const OJson& v) { return v.is_null(); }
  static void Decode(const Json& in, OJson& v, Errors&, const std::string&, const FieldOpts&) {
    v = OJson::parse(in.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  static void FromText(const std::vector<std::string>& t, OJson& v, Errors&, const std::string&, const FieldOpts&) {
    v = t.empty() ? OJson() : OJson(t.front());
  }
  static OJson Schema(SchemaRegistry&) { return OJson{{"type", "object"}, {"additionalProperties", true}}; }
};

// ---------------------------------------------------------------- wrappers

template <class V>
struct Codec<std::optional<V>> {
  static void Encode(OJson& out, const std::optional<V>& v) {
    // An empty optional is written as null unless omit_empty drops the member.
    if (v) Codec<V>::Encode(out, *v);
    else out = nullptr;
  }
  static bool Empty(const std::optional<V>& v) { return !v.has_value(); }
  static void Decode(const Json& in, std::optional<V>& v, Errors& e, const std::string& loc, const FieldOpts& o) {
    // JSON null resets the value; a member that is absent never reaches here unless it has a
    // default.
    if (in.is_null()) {
      v.reset();
      return;
    }
    // The decoded value is stored even when it added errors, so callers must go by Errors, not by
    // v.
    V x{};
    Codec<V>::Decode(in, x, e, loc, o);
    v = std::move(x);
  }
  static void FromText(const std::vector<std::string>& t, std::optional<V>& v, Errors& e, const std::string& loc,
                       const FieldOpts& o) {
    // No text means absent, with no checks run.
    if (t.empty()) {
      v.reset();
      return;
    }
    V x{};
    Codec<V>::FromText(t, x, e, loc, o);
    v = std::move(x);
  }
  // The schema is V's; whether the field is required comes only from omit_empty or required, never
  // from the optional type.
  static OJson Schema(SchemaRegistry& r) { return Codec<V>::Schema(r); }
};

template <class V>
struct Codec<std::vector<V>> {
  static void Encode(OJson& out, const std::vector<V>& v) {
    out = OJson::array();
    for (const auto& x : v) {
      OJson item;
      Codec<V>::Encode(item, x);
      out.push_back(std::move(item));
    }
  }
  static bool Empty(const std::vector<V>& v) { return v.empty(); }
  static void Decode(const Json& in, std::vector<V>& v, Errors& e, const std::string& loc, const FieldOpts& o) {
    if (!in.is_array()) return e.Add(loc, "expected array", &in, o.secret);
    v.clear();
    // Items inherit only secret and the enumeration; the list's length options count items through
    // CheckCount.
    FieldOpts inner;
    inner.secret = o.secret;
    inner.enum_values = o.enum_values;  // a list's enumeration names its items' values
    for (size_t i = 0; i < in.size(); ++i) {
      V x{};
      // Item locations append the index, as in body.tags[2].
      Codec<V>::Decode(in[i], x, e, loc + "[" + std::to_string(i) + "]", inner);
      // Each item is kept even when its decode failed, so positions match the input.
      v.push_back(std::move(x));
    }
    CheckCount(v.size(), o, e, loc);
  }
  // Repeated parameters, or one parameter with comma-separated values.
  static void FromText(const std::vector<std::string>& t, std::vector<V>& v, Errors& e, const std::string& loc,
                       const FieldOpts& o) {
    std::vector<std::string> parts;
    for (const auto& s : t) {
      size_t start = 0;
      for (;;) {
        // Splits each text at every comma: {"a,b", "c"} gives a, b, c, and "a,,b" keeps an empty
        // middle part.
        auto c = s.find(',', start);
        parts.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos) break;
        start = c + 1;
      }
    }
    if (t.empty()) parts.clear();
    v.clear();
    FieldOpts inner;
    inner.enum_values = o.enum_values;
    for (size_t i = 0; i < parts.size(); ++i) {
      V x{};
      // Each part goes to the item codec as a one-element text list.
      Codec<V>::FromText({parts[i]}, x, e, loc + "[" + std::to_string(i) + "]", inner);
      v.push_back(std::move(x));
    }
    CheckCount(v.size(), o, e, loc);
  }
  static OJson Schema(SchemaRegistry& r) { return OJson{{"type", "array"}, {"items", Codec<V>::Schema(r)}}; }
};

template <class V>
struct Codec<std::map<std::string, V>> {
  static void Encode(OJson& out, const std::map<std::string, V>& v) {
    out = OJson::object();
    // out[k] creates the member before encoding into it; std::map yields the keys sorted.
    for (const auto& [k, x] : v) Codec<V>::Encode(out[k], x);
  }
  static bool Empty(const std::map<std::string, V>& v) { return v.empty(); }
  static void Decode(const Json& in, std::map<std::string, V>& v, Errors& e, const std::string& loc,
                     const FieldOpts& o) {
    if (!in.is_object()) return e.Add(loc, "expected object", &in, o.secret);
    v.clear();
    for (auto it = in.begin(); it != in.end(); ++it) {
      V x{};
      // Values get default options, so the map field's checks never reach them; locations read
      // like body.labels.env.
      Codec<V>::Decode(it.value(), x, e, loc + "." + it.key(), FieldOpts{});
      v.emplace(it.key(), std::move(x));
    }
  }
  static void FromText(const std::vector<std::string>&, std::map<std::string, V>&, Errors& e, const std::string& loc,
                       const FieldOpts&) {
    // Maps cannot come from text: this always adds an error, with no value to echo.
    e.AddText(loc, "unsupported parameter type", "");
  }
  static OJson Schema(SchemaRegistry& r) {
    return OJson{{"type", "object"}, {"additionalProperties", Codec<V>::Schema(r)}};
  }
};

// ---------------------------------------------------------------- records

enum class Where { kMember, kPath, kQuery, kHeader, kBody, kStatus };

// Descriptor of T: each entry turns a member pointer and its codec into functions, so encoding,
// decoding, text parsing and schema building walk the entries without knowing member types.
template <class T>
class Record {
 public:
  // A Status entry fills only name, where and status; every other entry fills all functions except
  // status, so callers check where before calling.
  struct Entry {
    std::string name;
    Where where = Where::kMember;
    FieldOpts opts;
    bool required = false;
    std::function<void(OJson&, const T&)> encode;
    // Tells omit_empty whether the member holds its codec's empty value.
    std::function<bool(const T&)> empty;
    std::function<void(const Json&, T&, Errors&, const std::string&)> decode;
    std::function<void(const std::vector<std::string>&, T&, Errors&, const std::string&)> from_text;
    std::function<OJson(SchemaRegistry&)> schema;
    std::function<std::vector<std::string>(const T&)> to_text;  // response headers
    std::function<int(const T&)> status;
  };

  // The package goes to the registry's namer alongside the name.
  void Name(std::string name, std::string package = "") {
    name_ = std::move(name);
    package_ = std::move(package);
  }
  void Doc(std::string doc) { doc_ = std::move(doc); }
  // Writes answers through the type's own JSON writer (a record another
  // package already renders), so member order and omitted members have one
  // definition; the fields then describe the schema and decode input only.
  void Encoder(std::function<void(OJson&, const T&)> encode) { encoder_ = std::move(encode); }
  // Empty unless Encoder was called; the record codec tests it before walking fields.
  const std::function<void(OJson&, const T&)>& encoder() const { return encoder_; }

  template <class V>
  Record& Field(std::string name, V T::*m, FieldOpts o = {}) {
    // Required by default unless omit_empty: {.omit_empty = true} gives an optional member, and an
    // explicit required wins over both.
    bool required = o.required.value_or(!o.omit_empty);
    return Add<V>(std::move(name), Where::kMember, m, std::move(o), required);
  }
  template <class V>
  Record& Path(std::string name, V T::*m, FieldOpts o = {}) {
    // Path parameters are always required; a required option is ignored here.
    return Add<V>(std::move(name), Where::kPath, m, std::move(o), true);
  }
  template <class V>
  Record& Query(std::string name, V T::*m, FieldOpts o = {}) {
    bool required = o.required.value_or(false);
    return Add<V>(std::move(name), Where::kQuery, m, std::move(o), required);
  }
  template <class V>
  Record& Header(std::string name, V T::*m, FieldOpts o = {}) {
    bool required = o.required.value_or(false);
    return Add<V>(std::move(name), Where::kHeader, m, std::move(o), required);
  }
  // The JSON body of a request or an answer.
  template <class V>
  Record& Body(V T::*m, FieldOpts o = {}) {
    bool required = o.required.value_or(true);
    return Add<V>("body", Where::kBody, m, std::move(o), required);
  }
  // The status of an answer; 0 keeps the operation's default.
  Record& Status(int T::*m) {
    // Only status is set; the entry's other functions stay empty.
    Entry e;
    e.name = "status";
    e.where = Where::kStatus;
    e.status = [m](const T& t) { return t.*m; };
    entries_.push_back(std::move(e));
    return *this;
  }

  const std::string& name() const { return name_; }
  const std::string& package() const { return package_; }
  const std::string& doc() const { return doc_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // Both this and HasMembers scan every entry on each call.
  bool HasBody() const {
    for (const auto& e : entries_) {
      if (e.where == Where::kBody) return true;
    }
    return false;
  }
  bool HasMembers() const {
    for (const auto& e : entries_) {
      if (e.where == Where::kMember) return true;
    }
    return false;
  }

  // The descriptor of T, built once.
  static const Record& Get() {
    // A function-local static is initialized once even under concurrent first calls, so Describe
    // runs once per T and the entries never change afterwards.
    static const Record rec = [] {
      Record r;
      Describe(r);
      return r;
    }();
    return rec;
  }

 private:
  template <class V>
  Record& Add(std::string name, Where where, V T::*m, FieldOpts o, bool required) {
    Entry e;
    e.name = std::move(name);
    e.where = where;
    e.required = required;
    e.encode = [m](OJson& out, const T& t) { Codec<V>::Encode(out, t.*m); };
    e.empty = [m](const T& t) { return Codec<V>::Empty(t.*m); };
    e.decode = [m, o](const Json& in, T& t, Errors& errs, const std::string& loc) {
      Codec<V>::Decode(in, t.*m, errs, loc, o);
    };
    e.from_text = [m, o](const std::vector<std::string>& txt, T& t, Errors& errs, const std::string& loc) {
      Codec<V>::FromText(txt, t.*m, errs, loc, o);
    };
    e.schema = [](SchemaRegistry& reg) { return Codec<V>::Schema(reg); };
    // Only texts, text lists, optional texts and integers yield header values; any other type
    // yields none, and an empty text yields no value.
    e.to_text = [m](const T& t) {
      std::vector<std::string> out;
      if constexpr (std::is_same_v<V, std::string>) {
        if (!(t.*m).empty()) out.push_back(t.*m);
      } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
        out = t.*m;
      } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
        if (t.*m) out.push_back(*(t.*m));
      } else if constexpr (std::is_integral_v<V>) {
        // bool is integral too, so true becomes "1".
        out.push_back(std::to_string(t.*m));
      }
      return out;
    };
    e.opts = std::move(o);
    entries_.push_back(std::move(e));
    return *this;
  }

  std::string name_;
  std::string package_;
  std::string doc_;
  std::vector<Entry> entries_;
  // Set by Encoder; replaces the field walk in Codec<T>::Encode.
  std::function<void(OJson&, const T&)> encoder_;
};

// Component schemas of the document, named by a namer from a record's name
// and package.
class SchemaRegistry {
 public:
  using Namer = std::function<std::string(const std::string& name, const std::string& package)>;
  // Without a namer a record's name is used as is.
  explicit SchemaRegistry(Namer namer = {}) : namer_(std::move(namer)) {}

  // Registers T (once) and gives {"$ref": "#/components/schemas/<name>"}.
  template <class T>
  OJson Ref() {
    // Keyed by type, so each T is built once per registry and later calls only return its $ref.
    auto key = std::type_index(typeid(T));
    if (auto it = names_.find(key); it != names_.end()) return RefTo(it->second);
    const auto& rec = Record<T>::Get();
    // A record without a name is registered as "Object", then "Object2" for the next.
    std::string name = Reserve(key, rec.name().empty() ? "Object" : rec.name(), rec.package());
    // additionalProperties false matches Decode, which reports every unknown member.
    OJson schema{{"type", "object"}, {"additionalProperties", false}};
    if (!rec.doc().empty()) schema["description"] = rec.doc();
    OJson props = OJson::object();
    OJson required = OJson::array();
    for (const auto& e : rec.entries()) {
      // Only JSON members become properties.
      if (e.where != Where::kMember) continue;
      // A nested described type recurses here through Codec<T>::Schema into Ref.
      OJson s = e.schema(*this);
      // Array detection makes length options minItems/maxItems and sends the enumeration to items.
      ApplyOpts(s, e.opts, s.contains("type") && s["type"] == "array");
      props[e.name] = std::move(s);
      if (e.required) required.push_back(e.name);
    }
    schema["properties"] = std::move(props);
    if (!required.empty()) schema["required"] = std::move(required);
    // Replaces the placeholder Reserve stored under this name.
    schemas_[name] = std::move(schema);
    return RefTo(name);
  }

  // Every schema by name, in registration order.
  const OJson& Schemas() const { return schemas_; }
  const OJson* Find(const std::string& name) const;
  static OJson RefTo(const std::string& name) { return OJson{{"$ref", "#/components/schemas/" + name}}; }
  // Registers a schema made by hand (e.g. the error model).
  void Put(const std::string& name, OJson schema) { schemas_[name] = std::move(schema); }

 private:
  std::string Reserve(std::type_index key, const std::string& name, const std::string& package);
  Namer namer_;
  // Type to chosen name, checked first by Ref.
  std::map<std::type_index, std::string> names_;
  // An ordered object, so schemas keep their registration order.
  OJson schemas_ = OJson::object();
};

template <Described T>
struct Codec<T> {
  static void Encode(OJson& out, const T& v) {
    // A type's own encoder replaces the walk entirely, omit_empty included.
    if (const auto& own = Record<T>::Get().encoder()) return own(out, v);
    out = OJson::object();
    for (const auto& e : Record<T>::Get().entries()) {
      if (e.where != Where::kMember) continue;
      if (e.opts.omit_empty && e.empty(v)) continue;
      // Entry order decides member order in the output.
      e.encode(out[e.name], v);
    }
  }
  // Records never count as empty, so omit_empty never drops a record member; wrapping it in
  // optional does.
  static bool Empty(const T&) { return false; }
  static void Decode(const Json& in, T& v, Errors& errs, const std::string& loc, const FieldOpts& o) {
    // A non-object adds one error and decodes nothing.
    if (!in.is_object()) return errs.Add(loc, "expected object", &in, o.secret);
    const auto& rec = Record<T>::Get();
    for (const auto& e : rec.entries()) {
      if (e.where != Where::kMember) continue;
      std::string at = loc + "." + e.name;
      auto it = in.find(e.name);
      if (it == in.end()) {
        if (!e.opts.default_json.empty()) {
          // The default goes through the entry's decode, so it is checked like input.
          e.decode(Json::parse(e.opts.default_json), v, errs, at);
        } else if (e.required) {
          // With loc "body" and a missing member "name", the location is body.name.
          errs.Add(at, "expected required property " + e.name + " to be present");
        }
        continue;
      }
      e.decode(*it, v, errs, at);
    }
    // A second pass flags each key no member entry names, so {"nmae": 1} adds body.nmae
    // "unexpected property" after any member errors.
    for (auto it = in.begin(); it != in.end(); ++it) {
      bool known = false;
      for (const auto& e : rec.entries()) {
        if (e.where == Where::kMember && e.name == it.key()) known = true;
      }
      if (!known) errs.Add(loc + "." + it.key(), "unexpected property");
    }
  }
  static void FromText(const std::vector<std::string>&, T&, Errors& e, const std::string& loc, const FieldOpts&) {
    // Records cannot come from text; this always adds an error.
    e.AddText(loc, "unsupported parameter type", "");
  }
  static OJson Schema(SchemaRegistry& r) { return r.Ref<T>(); }
};

// Encodes a described value (or any codec type) as compact JSON text.
template <class T>
std::string ToJSON(const T& v) {
  OJson out;
  Codec<T>::Encode(out, v);
  // Compact output, with invalid UTF-8 replaced instead of throwing.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pellucine::api
