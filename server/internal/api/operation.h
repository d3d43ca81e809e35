// The typed-operation kit: operations registered with their method, path,
// id, summary, tags and default status; inputs decoded and validated from the
// input record's descriptor (path, query, header, JSON body), answers encoded
// from the output record's descriptor, failures written as problem details,
// and the OpenAPI document of everything registered.
//
//   struct GetThingIn { int64_t id; };
//   void Describe(api::Record<GetThingIn>& r) { r.Path("id", &GetThingIn::id); }
//   struct GetThingOut { Thing body; };
//   void Describe(api::Record<GetThingOut>& r) { r.Body(&GetThingOut::body); }
//
//   api::Register<GetThingIn, GetThingOut>(api, {.method = "GET", .path = "/api/things/{id}",
//       .operation_id = "getThing", .summary = "One thing", .tags = {"things"}},
//       [](httpd::Request& req, GetThingIn& in) -> core::Result<GetThingOut> { ... });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/problem.h"
#include "api/record.h"
#include "api/router.h"
#include "core/log.h"
#include "httpd/server.h"

namespace pellucine::api {

// A link that runs before the operation reads its input; it answers and
// returns without calling next to stop the request (e.g. admin checks).
using OperationMiddleware =
    std::function<void(httpd::ResponseWriter& w, httpd::Request& r, const std::function<void()>& next)>;

// Bounds on every JSON request body: how deep it nests and how many values
// (scalars, arrays and objects) it holds; beyond either it is refused unread.
inline constexpr size_t kMaxJSONDepth = 64;
inline constexpr size_t kMaxJSONValues = 10000;
// The body limit of operations whose input is small by nature (names,
// passwords, sign-in check tokens), instead of the default 1 MiB.
inline constexpr size_t kSmallBodyBytes = 16 << 10;

struct Operation {
  std::string method{};
  std::string path{};
  std::string operation_id{};
  std::string summary{};
  std::string description{};
  std::vector<std::string> tags{};
  int default_status = 0;  // 0: 200, or 204 when the answer has no body
  std::vector<OperationMiddleware> middlewares{};
  size_t max_body_bytes = 1 << 20;
  OJson metadata = OJson::object();  // e.g. "pelc.adminOnly"
  std::vector<int> errors{};           // statuses documented besides the default error
  // The documented failure answers by status ("409", "default"), in place of
  // errors and the default error: for an operation whose problem carries
  // members of its own. The success answer is documented as for any other.
  OJson error_responses = nullptr;
  bool hidden = false;               // left out of the document
  // Content type of a streamed answer ("text/event-stream"), documented as text.
  std::string stream_content_type{};
  // The events of an event stream, each under its name with its payload's
  // schema; documented as the stream's messages, one of them per message.
  struct StreamEvent {
    std::string name;
    std::function<OJson(SchemaRegistry&)> schema;
  };
  std::vector<StreamEvent> stream_events{};
};

// A stream event whose payload is the record T.
template <class T>
Operation::StreamEvent EventOf(std::string name) {
  return {std::move(name), [](SchemaRegistry& r) { return Codec<T>::Schema(r); }};
}

// Input of an operation that takes none; output of one that answers no body.
struct Empty {};
inline void Describe(Record<Empty>& r) { r.Name("Empty"); }

// An answer the handler writes itself (event streams, files).
struct Stream {
  std::function<void(httpd::ResponseWriter&)> write;
};

struct Config {
  std::string title = "Pellucine API";
  std::string version;
  SchemaRegistry::Namer namer;
  core::Logger log;
};

class API {
 public:
  API(Router& router, Config config);

  Router& router() { return router_; }
  const Config& config() const { return config_; }
  SchemaRegistry& registry() { return registry_; }
  const std::vector<Operation>& operations() const { return ops_; }

  // The OpenAPI 3.1 document of every registered operation.
  OJson OpenAPI() const;

  // Writes an error answer: an APIError as it is; any other error as 500
  // "unexpected error occurred", logging "request failed" with the cause.
  void WriteError(httpd::ResponseWriter& w, const httpd::Request& r, const core::Error& err) const;

  // Registration internals used by Register.
  struct Documented {
    OJson parameters = OJson::array();
    OJson request_body;   // null when none
    OJson response;       // the success answer's documentation
    int status = 200;
  };
  void Add(Operation op, Documented doc, httpd::Handler handler);

 private:
  Router& router_;
  Config config_;
  SchemaRegistry registry_;
  std::vector<Operation> ops_;
  std::vector<Documented> docs_;
};

namespace detail {

// Parses a JSON body within kMaxJSONDepth and kMaxJSONValues; the discarded
// value when it is not JSON, and the reason when it is refused for its shape.
Json ParseBounded(std::string_view body, std::string* refused);
// Reads the body (within the limit) and parses it; false after answering.
bool ReadJSONBody(API& api, httpd::ResponseWriter& w, httpd::Request& r, size_t limit, bool required, Json& out,
                  bool& present);
// Reads the body's bytes (within the limit); false after answering.
bool ReadRawBody(API& api, httpd::ResponseWriter& w, httpd::Request& r, size_t limit, std::string& out);
void WriteJSON(httpd::ResponseWriter& w, int status, const std::string& body);
void WriteValidation(API& api, httpd::ResponseWriter& w, const httpd::Request& r, Errors& errs);
void RunMiddlewares(const std::vector<OperationMiddleware>& mws, size_t i, httpd::ResponseWriter& w,
                    httpd::Request& r, const std::function<void()>& last);
std::string ParamLocation(Where where);

template <class In>
bool DecodeInput(API& api, const Operation& op, httpd::ResponseWriter& w, httpd::Request& r, In& in) {
  Errors errs;
  const auto& rec = Record<In>::Get();
  for (const auto& e : rec.entries()) {
    std::vector<std::string> texts;
    std::string loc;
    switch (e.where) {
      case Where::kPath:
        texts.push_back(r.Param(e.name));
        loc = "path." + e.name;
        break;
      case Where::kQuery:
        texts = r.QueryValues(e.name);
        loc = "query." + e.name;
        break;
      case Where::kHeader:
        texts = r.header.Values(e.name);
        loc = "header." + e.name;
        break;
      default:
        continue;
    }
    if (texts.empty() || (texts.size() == 1 && texts[0].empty() && e.where != Where::kPath)) {
      if (!e.opts.default_json.empty()) {
        e.decode(Json::parse(e.opts.default_json), in, errs, loc);
      } else if (e.required) {
        errs.Add(loc, "required " + ParamLocation(e.where) + " parameter is missing");
      }
      continue;
    }
    e.from_text(texts, in, errs, loc);
  }
  for (const auto& e : rec.entries()) {
    if (e.where == Where::kRawBody) {
      std::string bytes;
      if (!ReadRawBody(api, w, r, op.max_body_bytes, bytes)) return false;
      e.raw(std::move(bytes), in);
      continue;
    }
    if (e.where != Where::kBody) continue;
    Json body;
    bool present = false;
    if (!ReadJSONBody(api, w, r, op.max_body_bytes, e.required, body, present)) return false;
    if (!present) {
      if (e.required) errs.Add("body", "request body is required");
      continue;
    }
    e.decode(body, in, errs, "body");
  }
  if (!errs.empty()) {
    WriteValidation(api, w, r, errs);
    return false;
  }
  return true;
}

template <class Out>
void WriteOutput(API& api, const Operation& op, int default_status, httpd::ResponseWriter& w, httpd::Request&,
                 const Out& out) {
  (void)api;
  (void)op;
  if constexpr (std::is_same_v<Out, Stream>) {
    out.write(w);
  } else {
    const auto& rec = Record<Out>::Get();
    int status = default_status;
    const typename Record<Out>::Entry* body = nullptr;
    for (const auto& e : rec.entries()) {
      if (e.where == Where::kStatus) {
        if (int s = e.status(out); s != 0) status = s;
      } else if (e.where == Where::kHeader) {
        for (const auto& v : e.to_text(out)) w.header().Add(e.name, v);
      } else if (e.where == Where::kBody) {
        body = &e;
      }
    }
    if (!body || status == 204 || status == 304) {
      w.WriteHeader(status);
      return;
    }
    OJson j;
    body->encode(j, out);
    WriteJSON(w, status, j.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

template <class T>
void DocumentParams(API& api, API::Documented& doc) {
  const auto& rec = Record<T>::Get();
  for (const auto& e : rec.entries()) {
    if (e.where == Where::kPath || e.where == Where::kQuery || e.where == Where::kHeader) {
      OJson p;
      p["name"] = e.name;
      p["in"] = ParamLocation(e.where);
      if (!e.opts.doc.empty()) p["description"] = e.opts.doc;
      if (e.required) p["required"] = true;
      OJson s = e.schema(api.registry());
      ApplyOpts(s, e.opts, s.value("type", "") == "array");
      s.erase("description");
      p["schema"] = std::move(s);
      if (e.where == Where::kQuery && p["schema"].value("type", "") == "array") p["explode"] = false;
      doc.parameters.push_back(std::move(p));
    } else if (e.where == Where::kBody) {
      OJson s = e.schema(api.registry());
      doc.request_body = OJson{{"required", e.required},
                               {"content", {{"application/json", {{"schema", std::move(s)}}}}}};
    } else if (e.where == Where::kRawBody) {
      doc.request_body = OJson{{"required", true}};
      if (!e.opts.doc.empty()) doc.request_body["description"] = e.opts.doc;
      doc.request_body["content"] = {
          {"application/octet-stream", {{"schema", {{"type", "string"}, {"format", "binary"}}}}}};
    }
  }
}

template <class Out>
void DocumentOutput(API& api, const Operation& op, API::Documented& doc) {
  OJson resp;
  if constexpr (std::is_same_v<Out, Stream>) {
    doc.status = op.default_status ? op.default_status : 200;
    resp["description"] = httpd::StatusText(doc.status);
    std::string ct = op.stream_content_type.empty() ? "application/octet-stream" : op.stream_content_type;
    OJson schema{{"type", "string"}};
    if (!op.stream_events.empty()) {
      OJson one_of = OJson::array();
      for (const auto& e : op.stream_events) {
        one_of.push_back(OJson{
            {"type", "object"},
            {"title", "Event " + e.name},
            {"properties",
             {{"event", {{"type", "string"}, {"const", e.name}, {"description", "The event name."}}},
              {"data", e.schema(api.registry())}}},
            {"required", {"event", "data"}},
        });
      }
      schema = OJson{{"type", "array"},
                     {"title", "Server-sent events"},
                     {"description",
                      "Each item is one message the stream may send: an \"event:\" line with the name and a "
                      "\"data:\" line with the payload as one line of JSON."},
                     {"items", {{"oneOf", std::move(one_of)}}}};
    }
    resp["content"] = {{ct, {{"schema", std::move(schema)}}}};
  } else {
    const auto& rec = Record<Out>::Get();
    doc.status = op.default_status ? op.default_status : (rec.HasBody() ? 200 : 204);
    resp["description"] = httpd::StatusText(doc.status);
    OJson headers = OJson::object();
    for (const auto& e : rec.entries()) {
      if (e.where == Where::kHeader) {
        OJson h{{"schema", e.schema(api.registry())}};
        if (!e.opts.doc.empty()) h["description"] = e.opts.doc;
        headers[e.name] = std::move(h);
      } else if (e.where == Where::kBody) {
        resp["content"] = {{"application/json", {{"schema", e.schema(api.registry())}}}};
      }
    }
    if (!headers.empty()) resp["headers"] = std::move(headers);
  }
  doc.response = std::move(resp);
}

}  // namespace detail

// Registers a typed operation on the API and its router.
template <class In, class Out>
void Register(API& api, Operation op, std::function<core::Result<Out>(httpd::Request&, In&)> handler) {
  API::Documented doc;
  detail::DocumentParams<In>(api, doc);
  detail::DocumentOutput<Out>(api, op, doc);
  int status = doc.status;
  auto shared = std::make_shared<const Operation>(op);
  API* a = &api;
  httpd::Handler h = [a, shared, status, handler = std::move(handler)](httpd::ResponseWriter& w, httpd::Request& r) {
    detail::RunMiddlewares(shared->middlewares, 0, w, r, [&] {
      In in{};
      if (!detail::DecodeInput<In>(*a, *shared, w, r, in)) return;
      core::Result<Out> out = handler(r, in);
      if (!out) return a->WriteError(w, r, out.error());
      detail::WriteOutput<Out>(*a, *shared, status, w, r, *out);
    });
  };
  api.Add(std::move(op), std::move(doc), std::move(h));
}

}  // namespace pellucine::api
