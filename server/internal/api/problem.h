// API errors and their problem-details form ("application/problem+json").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "httpd/server.h"

namespace pellucine::api {

// The project's web address; problem types are paths under "/problems/" on it.
inline constexpr std::string_view kProjectURL = "https://pellucine.app";

// One located input failure ("body.name", "query.limit").
struct ErrorDetail {
  std::string message;
  std::string location;
  // The offending value as JSON text; empty when absent or secret.
  std::string value_json;
};

// An error with an HTTP status that the API writes as problem details.
struct APIError {
  int status = 500;
  std::string detail;
  std::string type;  // full problem-type URI, or empty
  std::vector<ErrorDetail> errors;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. Retry-After
  // Members of the problem beyond the standard ones, each a name and its
  // value as JSON text (a conflict's choices); written after "errors".
  std::vector<std::pair<std::string, std::string>> members{};
};

// An error value carrying an APIError; its message is the detail.
core::Error NewError(int status, std::string detail);
core::Error NewError(APIError e);
// A typed problem: type is the path under "/problems/" ("confirm-password").
core::Error NewTypedError(int status, std::string_view problem_path, std::string detail);
// 429 with Retry-After in whole seconds (at least 1).
core::Error TooManyRequests(std::string detail, std::chrono::seconds retry_after);

// The APIError an error carries, if any.
const APIError* AsAPIError(const core::Error& e);

// Writes e as problem details: members type, title, status, detail, errors
// (each message, location, value), empty ones left out, then e's own members.
void WriteProblem(httpd::ResponseWriter& w, const APIError& e);
std::string ProblemJSON(const APIError& e);
// The answer to a request whose context ended first (its client went away or
// the server is stopping): 503, and nothing for the error log.
void WriteCancelled(httpd::ResponseWriter& w);

}  // namespace pellucine::api
