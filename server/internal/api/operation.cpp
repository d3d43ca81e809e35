/*
 * Records each registered operation with its documentation, builds the OpenAPI document from them,
 * and turns failures into problem answers. On the request path, body reads pass through
 * ReadRawBody and ReadJSONBody, which bound size and JSON shape before building anything. Failures
 * go out through WriteError or WriteProblem. Operations and their documentation sit in two
 * parallel vectors that Add fills together, so OpenAPI pairs them by index.
 */
#include "api/operation.h"

#include <arpa/inet.h>

#include <algorithm>

#include "api/reqinfo.h"
#include "core/log_output.h"

namespace pellucine::api {

// Empty when no RequestID value is attached, so the req_id log field is then blank.
std::string ReqID(const httpd::Request& r) {
  const auto* id = r.Value<RequestID>();
  return id ? id->id : std::string();
}

std::string ClientIP(const httpd::Request& r) {
  if (!r.client_ip.empty()) {
    unsigned char buf[16];
    if (inet_pton(AF_INET, r.client_ip.c_str(), buf) == 1 || inet_pton(AF_INET6, r.client_ip.c_str(), buf) == 1) {
      return r.client_ip;
    }
  }
  return r.remote_addr;
}

// registry_ reads config_.namer after config_ has been moved in, which holds because config_ is
// declared before registry_. The two schemas put here are what the ErrorModel and ErrorDetail
// references in every documented error resolve to.
API::API(Router& router, Config config) : router_(router), config_(std::move(config)), registry_(config_.namer) {
  registry_.Put("ErrorDetail",
                OJson{{"type", "object"},
                      {"additionalProperties", false},
                      {"properties",
                       {{"message", {{"type", "string"}, {"description", "Error message text"}}},
                        {"location",
                         {{"type", "string"},
                          {"description", "Where the error occurred, e.g. 'body.items[3].tags' or 'path.thing-id'"}}},
                        {"value", {{"description", "The value at the given location"}}}}}});
  registry_.Put(
      "ErrorModel",
      OJson{{"type", "object"},
            {"additionalProperties", false},
            {"properties",
             {{"type",
               {{"type", "string"},
                {"format", "uri"},
                {"default", "about:blank"},
                {"description", "A URI reference to human-readable documentation for the error."}}},
              {"title", {{"type", "string"}, {"description", "A short, human-readable summary of the problem type."}}},
              {"status", {{"type", "integer"}, {"format", "int64"}, {"description", "HTTP status code"}}},
              {"detail", {{"type", "string"}, {"description", "A human-readable explanation of this occurrence."}}},
              {"errors",
               {{"type", "array"},
                {"items", SchemaRegistry::RefTo("ErrorDetail")},
                {"description", "Optional list of individual error details"}}}}}});
}

// The route is live once Handle returns; op and doc go to the same index so OpenAPI can pair
// ops_[i] with docs_[i].
void API::Add(Operation op, Documented doc, httpd::Handler handler) {
  router_.Handle(op.method, op.path, std::move(handler));
  ops_.push_back(std::move(op));
  docs_.push_back(std::move(doc));
}

OJson API::OpenAPI() const {
  OJson doc;
  doc["openapi"] = "3.1.0";
  doc["info"] = {{"title", config_.title}, {"version", config_.version}};
  OJson paths = OJson::object();
  for (size_t i = 0; i < ops_.size(); ++i) {
    const auto& op = ops_[i];
    const auto& d = docs_[i];
    // A hidden operation still routes; it is only left out of paths.
    if (op.hidden) continue;
    OJson o;
    if (!op.operation_id.empty()) o["operationId"] = op.operation_id;
    if (!op.summary.empty()) o["summary"] = op.summary;
    if (!op.description.empty()) o["description"] = op.description;
    if (!op.tags.empty()) o["tags"] = op.tags;
    if (!d.parameters.empty()) o["parameters"] = d.parameters;
    if (!d.request_body.is_null()) o["requestBody"] = d.request_body;
    OJson responses = OJson::object();
    responses[std::to_string(d.status)] = d.response;
    // An error_responses object replaces both errors and the "default" entry. Otherwise each
    // listed status, say 401 and 404, gets its status text and the shared problem+json ErrorModel
    // content, plus "default".
    if (op.error_responses.is_object()) {
      for (const auto& [status, answer] : op.error_responses.items()) responses[status] = answer;
    } else {
      OJson problem = {{"application/problem+json", {{"schema", SchemaRegistry::RefTo("ErrorModel")}}}};
      for (int s : op.errors) {
        responses[std::to_string(s)] = {{"description", httpd::StatusText(s)}, {"content", problem}};
      }
      responses["default"] = {{"description", "Error"}, {"content", problem}};
    }
    o["responses"] = std::move(responses);
    std::string method = op.method;
    // Path items use lower-case method keys, so "GET" is stored under "get"; the unsigned char
    // keeps tolower defined for bytes above 127.
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::tolower(c); });
    // A later operation with the same path and method replaces the earlier one here.
    paths[op.path][method] = std::move(o);
  }
  doc["paths"] = std::move(paths);
  doc["components"] = {{"schemas", registry_.Schemas()}};
  return doc;
}

void API::WriteError(httpd::ResponseWriter& w, const httpd::Request& r, const core::Error& err) const {
  // Once the context is done, a non-APIError or a 5xx APIError becomes the cancelled answer; a 4xx
  // APIError is still written as is.
  if (r.ctx.Done() && (!AsAPIError(err) || AsAPIError(err)->status >= 500)) return WriteCancelled(w);
  if (const APIError* e = AsAPIError(err)) {
    // A 5xx APIError with causes keeps its status and message but drops its errors list; the
    // joined causes and the clipped path go to the log.
    if (e->status >= 500 && !err.Causes().empty()) {
      // The underlying error goes to the log only, never into the answer.
      config_.log.Error("request failed", {{"path", core::Clip(r.path, core::kLoggedTextLimit)}, {"err", core::Error::Join(err.Causes())}, {"req_id", ReqID(r)}});
      APIError bare = *e;
      bare.errors.clear();
      return WriteProblem(w, bare);
    }
    return WriteProblem(w, *e);
  }
  // Any non-APIError is logged whole and answered with a generic 500, so its text never reaches
  // the client.
  config_.log.Error("request failed", {{"path", core::Clip(r.path, core::kLoggedTextLimit)}, {"err", err}, {"req_id", ReqID(r)}});
  WriteProblem(w, APIError{500, "unexpected error occurred", "", {}, {}});
}

namespace detail {

std::string ParamLocation(Where where) {
  switch (where) {
    case Where::kPath:
      return "path";
    case Where::kQuery:
      return "query";
    case Where::kHeader:
      return "header";
    default:
      return "body";
  }
}

// Recursion builds the chain: middleware i gets a next that runs i+1, and past the end next runs
// last. With two, the order is mws[0], mws[1], last. The next closure captures by reference, so it
// is valid only during the call that receives it.
void RunMiddlewares(const std::vector<OperationMiddleware>& mws, size_t i, httpd::ResponseWriter& w,
                    httpd::Request& r, const std::function<void()>& last) {
  if (i == mws.size()) return last();
  mws[i](w, r, [&] { RunMiddlewares(mws, i + 1, w, r, last); });
}

namespace {

// Walks a body without building it, stopping at the first bound it passes,
// so that nothing deep or huge is ever built, dumped or echoed.
class BoundsCheck : public nlohmann::json_sax<Json> {
 public:
  // Set only when a bound is passed; a walk stopped by a syntax error leaves it empty.
  std::string refused;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  // Keys are not counted, so each object member counts once, for its value.
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  // Stopping here without setting refused is how ParseBounded tells bad syntax from a passed
  // bound.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Counts every scalar and every array or object opened; value number 10001 stops the walk. [[1]]
  // counts three.
  bool value() {
    if (++values_ <= kMaxJSONValues) return true;
    refused = "request body holds more than " + std::to_string(kMaxJSONValues) + " values";
    return false;
  }
  // An opening counts as a value first, then as a level: [[1]] reaches depth 2, and opening level
  // 65 is refused.
  bool open() {
    if (!value()) return false;
    if (++depth_ <= kMaxJSONDepth) return true;
    refused = "request body is nested more than " + std::to_string(kMaxJSONDepth) + " levels deep";
    return false;
  }
  bool close() {
    --depth_;
    return true;
  }
  size_t values_ = 0;
  size_t depth_ = 0;
};

}  // namespace

// The walk builds nothing; only an accepted body is parsed again into a value, with exceptions off
// so a failure gives the discarded value instead of throwing. On a syntax error refused is set to
// empty.
Json ParseBounded(std::string_view body, std::string* refused) {
  BoundsCheck check;
  if (!Json::sax_parse(body, &check)) {
    if (refused) *refused = check.refused;
    return Json(Json::value_t::discarded);
  }
  return Json::parse(body, nullptr, false);
}

bool ReadRawBody(API& api, httpd::ResponseWriter& w, httpd::Request& r, size_t limit, std::string& out) {
  auto too_large = [&] {
    WriteProblem(w, APIError{413, "request body is too large limit=" + std::to_string(limit) + " bytes", "", {}, {}});
    return false;
  };
  // A declared length above the limit is refused unread; an undeclared or understated one is still
  // capped by ReadAll, whose kBodyTooLarge gets the same 413.
  if (r.content_length > static_cast<int64_t>(limit)) return too_large();
  auto body = r.ReadAll(limit);
  if (!body) {
    if (body.error().Is(httpd::kBodyTooLarge)) return too_large();
    api.WriteError(w, r, NewError(400, "could not read the request body"));
    return false;
  }
  out = std::move(*body);
  return true;
}

bool ReadJSONBody(API& api, httpd::ResponseWriter& w, httpd::Request& r, size_t limit, bool required, Json& out,
                  bool& present) {
  (void)required;
  present = false;
  std::string raw;
  if (!ReadRawBody(api, w, r, limit, raw)) return false;
  const std::string* body = &raw;
  auto first = body->find_first_not_of(" \t\r\n");
  // An empty or whitespace-only body counts as absent: true with present false and out untouched,
  // so DecodeInput decides whether that is allowed.
  if (first == std::string::npos) return true;
  std::string refused;
  out = ParseBounded(*body, &refused);
  // Checked before is_discarded, because a refused body also comes back discarded and needs its
  // own message.
  if (!refused.empty()) {
    WriteProblem(w, APIError{400, refused, "", {}, {}});
    return false;
  }
  if (out.is_discarded()) {
    // Unparseable JSON is the client's fault; the body is not echoed, as it
    // may hold a password.
    APIError e{400, "request body is not valid JSON", "", {}, {}};
    e.errors.push_back(ErrorDetail{"invalid JSON", "body", ""});
    WriteProblem(w, e);
    return false;
  }
  present = true;
  return true;
}

void WriteJSON(httpd::ResponseWriter& w, int status, const std::string& body) {
  w.header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  (void)w.Write(body);
}

void WriteValidation(API& api, httpd::ResponseWriter& w, const httpd::Request& r, Errors& errs) {
  APIError e{422, "validation failed", "", std::move(errs.list), {}};
  api.WriteError(w, r, NewError(std::move(e)));
}

}  // namespace detail
}  // namespace pellucine::api
