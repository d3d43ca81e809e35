/*
 * Serves the API's self-description: schema names are rewritten per package, and the OpenAPI 3.1
 * document the API builds is sent as JSON, as YAML, or downgraded to 3.0 in either form. Downgrade
 * and constToEnum rewrite a parsed copy in place, Emit walks JSON into a YAML emitter and quotes
 * only strings that would not read back unchanged, and registerDocs ties these to GET routes
 * beside an HTML page and a per-schema lookup.
 */
#include <yaml-cpp/yaml.h>

#include <map>
#include <regex>

#include "api/api.h"

namespace pellucine::api {

namespace {

// Integration types get prefixed names; names not listed pass through.
const std::map<std::string, std::string>& SchemaRenames() {
  static const std::map<std::string, std::string> kRenames = {
      {"Connection", "Integration"},        {"Status", "IntegrationStatus"},
      {"Webhook", "IntegrationWebhook"},    {"Details", "IntegrationDetails"},
      {"RootFolder", "IntegrationRootFolder"}, {"Target", "RequestTarget"},
      {"Mapping", "PathMapping"},           {"Download", "QueueDownload"},
      {"Request", "MediaRequest"}};
  return kRenames;
}

}  // namespace

// For example ("Channel", "livetv") gives LiveTVChannel, ("Create", "dvr") gives
// LiveTVRecordingCreate, ("Rule", "dvr") falls back to LiveTVRule, and ("Entry", "activity") gives
// ActivityEntry while ActivityEntry stays as is.
std::string schemaName(const std::string& name, const std::string& package) {
  if (package == "livetv" || package == "hdhomerun") return "LiveTV" + name;
  if (package == "dvr") {
    static const std::map<std::string, std::string> kDVR = {{"Create", "LiveTVRecordingCreate"},
                                                            {"Manual", "LiveTVRecordingManual"},
                                                            {"Update", "LiveTVRecordingUpdate"},
                                                            {"Settings", "LiveTVRecordingSettings"},
                                                            {"UpdateRule", "LiveTVRecordingRuleUpdate"}};
    auto it = kDVR.find(name);
    return it != kDVR.end() ? it->second : "LiveTV" + name;
  }
  if (package == "guide") return "LiveTVGuide" + name;
  if (package == "activity") return name.starts_with("Activity") ? name : "Activity" + name;
  if (package == "trickplay") return name.starts_with("Trickplay") ? name : "Trickplay" + name;
  if (package == "integrations") {
    auto it = SchemaRenames().find(name);
    return it != SchemaRenames().end() ? it->second : name;
  }
  return name;
}

// Rewrites each object holding "const": x, at any depth, to "enum": [x], as OpenAPI 3.0 has no
// const keyword.
void constToEnum(Json& v) {
  if (v.is_object()) {
    if (v.contains("const")) {
      // The value is copied out before erase removes it.
      Json c = v["const"];
      v.erase("const");
      v["enum"] = Json::array({c});
    }
    for (auto& [k, child] : v.items()) constToEnum(child);
  } else if (v.is_array()) {
    for (auto& child : v) constToEnum(child);
  }
}

namespace {

// The parts of 3.1 that 3.0 spells differently.
void Downgrade(Json& v) {
  if (v.is_array()) {
    for (auto& c : v) Downgrade(c);
    return;
  }
  if (!v.is_object()) return;
  // A 3.1 type list becomes one type plus nullable: ["string", "null"] gives type string and
  // nullable true, ["string", "integer"] drops type, and ["null"] alone leaves only nullable.
  if (auto t = v.find("type"); t != v.end() && t->is_array()) {
    Json types = Json::array();
    bool nullable = false;
    for (const auto& x : *t) {
      if (x == "null") nullable = true;
      else types.push_back(x);
    }
    if (types.size() == 1) v["type"] = types[0];
    else v.erase("type");
    if (nullable) v["nullable"] = true;
  }
  // 3.0 takes a single example, so only the first is kept; an empty list is left as it is.
  if (auto e = v.find("examples"); e != v.end() && e->is_array() && !e->empty()) {
    v["example"] = (*e)[0];
    v.erase("examples");
  }
  // 3.1 holds the bound in exclusiveMinimum itself; 3.0 wants it in minimum with a true flag, so
  // exclusiveMinimum: 0 becomes minimum: 0 plus exclusiveMinimum: true. The flag is a boolean, not
  // a number, so the check does not fire on it again.
  for (const char* key : {"exclusiveMinimum", "exclusiveMaximum"}) {
    if (auto e = v.find(key); e != v.end() && e->is_number()) {
      Json n = *e;
      v[std::string(key) == "exclusiveMinimum" ? "minimum" : "maximum"] = n;
      v[key] = true;
    }
  }
  // Handled before contentMediaType, so a schema with both keeps format base64.
  if (v.contains("contentEncoding")) {
    v.erase("contentEncoding");
    v["format"] = "base64";
  }
  if (v.contains("contentMediaType")) {
    v.erase("contentMediaType");
    if (!v.contains("format")) v["format"] = "binary";
  }
  v.erase("$schema");
  // A reference with siblings is written as allOf in 3.0, where siblings of
  // "$ref" are ignored.
  if (v.contains("$ref") && v.size() > 1) {
    // {"$ref": "#/components/schemas/A", "description": "d"} becomes description plus allOf:
    // [{"$ref": "#/components/schemas/A"}].
    Json ref = {{"$ref", v["$ref"]}};
    v.erase("$ref");
    v["allOf"] = Json::array({ref});
  }
  // Children are walked after this object's own rewrite, so the new allOf entry is visited too;
  // holding only $ref, it stays as is.
  for (auto& [k, c] : v.items()) Downgrade(c);
}

// A string stays unquoted only if it starts with a letter, underscore or slash, uses only letters,
// digits, _ . / space and -, does not end in a space, and is no YAML boolean or null word in any
// case; getHealth and application/json stay plain, while 3.0.3, No and "" are quoted.
bool PlainSafe(const std::string& s) {
  static const std::regex kPlain("^[A-Za-z_/][A-Za-z0-9_./ -]*$");
  static const char* kWords[] = {"true", "false", "yes", "no", "on", "off", "null", "y", "n", "~"};
  if (s.empty() || !std::regex_match(s, kPlain) || s.back() == ' ') return false;
  std::string lower;
  for (char c : s) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const char* w : kWords) {
    if (lower == w) return false;
  }
  return s.find(": ") == std::string::npos && s.find(" #") == std::string::npos;
}

void EmitScalarText(YAML::Emitter& out, const std::string& s) {
  if (PlainSafe(s)) out << s;
  else out << YAML::DoubleQuoted << s;
}

// Keys use the same quoting, so response codes such as "200" read back as strings.
void Emit(YAML::Emitter& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object:
      out << YAML::BeginMap;
      for (auto it = v.begin(); it != v.end(); ++it) {
        out << YAML::Key;
        EmitScalarText(out, it.key());
        out << YAML::Value;
        Emit(out, it.value());
      }
      out << YAML::EndMap;
      break;
    case Json::value_t::array:
      out << YAML::BeginSeq;
      for (const auto& x : v) Emit(out, x);
      out << YAML::EndSeq;
      break;
    case Json::value_t::string:
      EmitScalarText(out, v.get<std::string>());
      break;
    case Json::value_t::boolean:
      // Booleans and numbers are written bare so they read back typed, unlike strings that only
      // look like them.
      out << (v.get<bool>() ? "true" : "false");
      break;
    case Json::value_t::null:
      out << YAML::Null;
      break;
    default:
      out << v.dump();
      break;
  }
}

}  // namespace

core::Result<std::string> OpenAPI30(const API& api) {
  // Dumping and reparsing gives a copy to rewrite, with invalid UTF-8 replaced; with exceptions
  // off, a failed parse shows as discarded instead of throwing.
  Json doc = Json::parse(api.OpenAPI().dump(-1, ' ', false, Json::error_handler_t::replace), nullptr, false);
  if (doc.is_discarded()) return core::Fail("decode the API document");
  doc["openapi"] = "3.0.3";
  Downgrade(doc);
  // Runs after Downgrade over the whole rewritten tree.
  constToEnum(doc);
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string ToYAML(const Json& doc) {
  YAML::Emitter out;
  Emit(out, doc);
  // A newline is appended after the emitter's text.
  return std::string(out.c_str()) + "\n";
}

namespace {

// The page builds its listing in the browser: it fetches /api/openapi.json, groups operations by
// their first tag ("other" when none), escapes every document string before inserting HTML, and
// links each $ref to /api/schemas/{name}.
constexpr std::string_view kDocsPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pellucine API</title>
<style>
body{font-family:system-ui,sans-serif;margin:0;color:#1d1d1f;background:#fafafa}
header{padding:1rem 2rem;background:#20232a;color:#fff}
header a{color:#9cdcfe}
main{padding:1rem 2rem;max-width:70rem}
h2{margin-top:2rem;border-bottom:1px solid #ddd;text-transform:capitalize}
details{background:#fff;border:1px solid #e3e3e3;border-radius:6px;margin:.4rem 0;padding:.4rem .8rem}
summary{cursor:pointer}
.m{display:inline-block;min-width:4.5rem;font-weight:600;font-family:monospace}
.GET{color:#0a7d32}.POST{color:#0b5cad}.PUT{color:#a86b00}.PATCH{color:#7b3fb2}.DELETE{color:#b3261e}
code,pre{font-family:ui-monospace,monospace;font-size:.9em}
pre{background:#f3f3f3;padding:.5rem;overflow:auto}
table{border-collapse:collapse}td,th{padding:.2rem .6rem;border-bottom:1px solid #eee;text-align:left}
</style>
</head>
<body>
<header><strong>Pellucine API</strong> <span id="version"></span> &middot;
<a href="/api/openapi.json">openapi.json</a> &middot; <a href="/api/openapi.yaml">openapi.yaml</a></header>
<main id="ops">Loading&hellip;</main>
<script>
const esc = s => String(s ?? '').replace(/[&<>"]/g, c => ({'&':'&amp;','<':'&lt;','>':'&gt;','"':'&quot;'}[c]));
const ref = s => {
  if (!s) return '';
  if (s.$ref) { const n = s.$ref.split('/').pop(); return `<a href="/api/schemas/${encodeURIComponent(n)}">${esc(n)}</a>`; }
  if (s.type === 'array') return ref(s.items) + '[]';
  return esc(s.type || 'any');
};
fetch('/api/openapi.json').then(r => r.json()).then(doc => {
  document.getElementById('version').textContent = doc.info.version;
  const groups = {};
  for (const [path, item] of Object.entries(doc.paths || {}))
    for (const [method, op] of Object.entries(item)) {
      const tag = (op.tags || ['other'])[0];
      (groups[tag] ||= []).push({path, method: method.toUpperCase(), op});
    }
  let html = '';
  for (const tag of Object.keys(groups).sort()) {
    html += `<h2>${esc(tag)}</h2>`;
    for (const {path, method, op} of groups[tag]) {
      html += `<details><summary><span class="m ${method}">${method}</span> <code>${esc(path)}</code> ${esc(op.summary)}</summary>`;
      if (op.description) html += `<p>${esc(op.description)}</p>`;
      if (op.parameters?.length) {
        html += '<table><tr><th>parameter</th><th>in</th><th>type</th><th></th></tr>';
        for (const p of op.parameters)
          html += `<tr><td><code>${esc(p.name)}</code>${p.required ? ' *' : ''}</td><td>${esc(p.in)}</td><td>${ref(p.schema)}</td><td>${esc(p.description)}</td></tr>`;
        html += '</table>';
      }
      const body = op.requestBody?.content?.['application/json']?.schema;
      if (body) html += `<p>Body: ${ref(body)}</p>`;
      for (const [code, r] of Object.entries(op.responses || {})) {
        const c = r.content && Object.entries(r.content)[0];
        html += `<p>${esc(code)} ${esc(r.description)}${c ? ': ' + esc(c[0]) + ' ' + ref(c[1].schema) : ''}</p>`;
      }
      html += `<p><small>operationId <code>${esc(op.operationId)}</code></small></p></details>`;
    }
  }
  document.getElementById('ops').innerHTML = html || 'No operations.';
}).catch(e => { document.getElementById('ops').textContent = 'Could not load the document: ' + e; });
</script>
</body>
</html>
)HTML";

// Every document route goes through here and answers 200.
void Write(httpd::ResponseWriter& w, std::string_view type, const std::string& body) {
  w.header().Set("Content-Type", std::string(type));
  w.WriteHeader(200);
  (void)w.Write(body);
}

// Two-space indented, with invalid UTF-8 replaced rather than throwing.
std::string Pretty(const API& api) { return api.OpenAPI().dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void registerDocs(API& api) {
  Router& r = api.router();
  // Handlers keep this pointer, so the API must outlive the router that runs them.
  const API* a = &api;
  r.Handle("GET", "/api/openapi.json",
           [a](httpd::ResponseWriter& w, httpd::Request&) { Write(w, "application/openapi+json", Pretty(*a)); });
  r.Handle("GET", "/api/openapi.yaml", [a](httpd::ResponseWriter& w, httpd::Request&) {
    // The YAML is made from the same pretty JSON, parsed back into a tree for Emit.
    Write(w, "application/openapi+yaml", ToYAML(Json::parse(Pretty(*a))));
  });
  r.Handle("GET", "/api/openapi-3.0.json", [a](httpd::ResponseWriter& w, httpd::Request& req) {
    auto doc = OpenAPI30(*a);
    // A failed downgrade is answered through the API's error writer instead of a document.
    if (!doc) return a->WriteError(w, req, doc.error());
    Write(w, "application/openapi+json", *doc);
  });
  r.Handle("GET", "/api/openapi-3.0.yaml", [a](httpd::ResponseWriter& w, httpd::Request& req) {
    auto doc = OpenAPI30(*a);
    if (!doc) return a->WriteError(w, req, doc.error());
    Write(w, "application/openapi+yaml", ToYAML(Json::parse(*doc)));
  });
  r.Handle("GET", "/api/docs", [](httpd::ResponseWriter& w, httpd::Request&) {
    Write(w, "text/html; charset=utf-8", std::string(kDocsPage));
  });
  r.Handle("GET", "/api/schemas/{name}", [a](httpd::ResponseWriter& w, httpd::Request& req) {
    std::string name = req.Param("name");
    // Both /api/schemas/Health and /api/schemas/Health.json find the Health schema.
    if (name.ends_with(".json")) name.resize(name.size() - 5);
    auto doc = a->OpenAPI();
    // doc is a local copy, so indexing it cannot change the API's document; a name not found gives
    // the 404 below.
    const auto& schemas = doc["components"]["schemas"];
    auto it = schemas.find(name);
    // Unknown names get a 404 problem that repeats the name.
    if (it == schemas.end()) return WriteProblem(w, APIError{404, "no schema named " + name, "", {}, {}});
    Write(w, "application/json", it->dump(2, ' ', false, Json::error_handler_t::replace));
  });
}

}  // namespace pellucine::api
