/*
 * Builds error values that carry an APIError and writes an APIError as a problem-details answer.
 * The NewError overloads wrap it into a core::Error whose message is the detail, AsAPIError
 * recovers it from that error later, and WriteProblem sets its headers and status before writing
 * the JSON that ProblemJSON builds.
 */
#include "api/problem.h"

#include <nlohmann/json.hpp>

namespace pellucine::api {

core::Error NewError(int status, std::string detail) {
  APIError e;
  e.status = status;
  e.detail = detail;
  return NewError(std::move(e));
}

core::Error NewError(APIError e) {
  std::string msg = e.detail;
  return core::Error::Typed(std::move(e), std::move(msg));
}

core::Error NewTypedError(int status, std::string_view problem_path, std::string detail) {
  APIError e;
  e.status = status;
  e.detail = std::move(detail);
  e.type = std::string(kProjectURL) + "/problems/" + std::string(problem_path);
  return NewError(std::move(e));
}

core::Error TooManyRequests(std::string detail, std::chrono::seconds retry_after) {
  APIError e;
  e.status = 429;
  e.detail = std::move(detail);
  // A zero or negative wait becomes 1: seconds(0) gives "Retry-After: 1", seconds(30) gives "30".
  e.headers.emplace_back("Retry-After", std::to_string(std::max<int64_t>(1, retry_after.count())));
  return NewError(std::move(e));
}

const APIError* AsAPIError(const core::Error& e) { return e.As<APIError>(); }

std::string ProblemJSON(const APIError& e) {
  nlohmann::ordered_json j;
  if (!e.type.empty()) j["type"] = e.type;
  std::string title = httpd::StatusText(e.status);
  if (!title.empty()) j["title"] = title;
  j["status"] = e.status;
  if (!e.detail.empty()) j["detail"] = e.detail;
  if (!e.errors.empty()) {
    auto& arr = j["errors"] = nlohmann::ordered_json::array();
    for (const auto& d : e.errors) {
      nlohmann::ordered_json item;
      if (!d.message.empty()) item["message"] = d.message;
      if (!d.location.empty()) item["location"] = d.location;
      if (!d.value_json.empty()) {
        // Parsing without exceptions yields a discarded value for bad text, so only that value is
        // left out.
        auto v = nlohmann::ordered_json::parse(d.value_json, nullptr, false);
        if (!v.is_discarded()) item["value"] = std::move(v);
      }
      arr.push_back(std::move(item));
    }
  }
  for (const auto& [name, value] : e.members) {
    auto v = nlohmann::ordered_json::parse(value, nullptr, false);
    // A name already written, such as "status" or "errors", is skipped, so extra members never
    // replace standard ones.
    if (!v.is_discarded() && !j.contains(name)) j[name] = std::move(v);
  }
  // Invalid UTF-8 in a text is replaced instead of making dump throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WriteCancelled(httpd::ResponseWriter& w) { WriteProblem(w, APIError{503, "the request was cancelled", "", {}, {}}); }

void WriteProblem(httpd::ResponseWriter& w, const APIError& e) {
  auto& h = w.header();
  for (const auto& [k, v] : e.headers) h.Set(k, v);
  h.Set("Content-Type", "application/problem+json");
  h.Del("Content-Length");
  w.WriteHeader(e.status);
  (void)w.Write(ProblemJSON(e));
}

}  // namespace pellucine::api
