/*
 * Routes requests through a tree with one level per path segment. Handle grows the tree from a
 * pattern, and Find walks it for a real path, backtracking across literal, parameter and rest
 * children. Dispatch turns the matched node into a handler call with bound parameters, or into a
 * 404 or 405 answer; paths under /api get problem bodies and others get plain text. Serve and
 * AsHandler wrap Dispatch in the middleware chain, so unmatched requests pass through middleware
 * too.
 */
#include "api/router.h"

#include <map>

#include "api/problem.h"

namespace pellucine::api {

// Each level holds literal children by exact segment text, at most one parameter child shared by
// every "{name}" at that level, and one rest child; methods holds the routes that end at this
// node, keyed by method.
struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>> literal;
  std::unique_ptr<Node> param;
  std::unique_ptr<Node> rest;  // "*"
  struct Route {
    std::vector<std::string> names;  // parameter names in order
    httpd::Handler handler;
  };
  std::map<std::string, Route> methods;
};

namespace {

// Splits after the leading slash: "/a/b" gives ["a","b"], "/" gives [""], "/a/" gives ["a",""] and
// "" gives no segments at all.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 1;  // past the leading "/"
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;

void Router::Use(Middleware m) {
  middlewares_.push_back(std::move(m));
  // Dropping the built chain makes the next Serve rebuild it with the new middleware included.
  chain_ = nullptr;
}

void Router::Handle(const std::string& method, const std::string& pattern, httpd::Handler h) {
  Node* n = root_.get();
  std::vector<std::string> names;
  for (const auto& seg : Split(pattern)) {
    // A "*" ends the pattern; any segments written after it are ignored.
    if (seg == "*") {
      if (!n->rest) n->rest = std::make_unique<Node>();
      n = n->rest.get();
      names.push_back("*");
      break;
    }
    // At least one character is needed between the braces, so "{}" is stored as a literal.
    if (seg.size() > 2 && seg.front() == '{' && seg.back() == '}') {
      if (!n->param) n->param = std::make_unique<Node>();
      n = n->param.get();
      names.push_back(seg.substr(1, seg.size() - 2));
    } else {
      auto& next = n->literal[seg];
      if (!next) next = std::make_unique<Node>();
      n = next.get();
    }
  }
  // Registering the same method and pattern again replaces the earlier route.
  n->methods[method] = Node::Route{std::move(names), std::move(h)};
}

bool Router::Has(const std::string& method, const std::string& pattern) const {
  const Node* n = root_.get();
  for (const auto& seg : Split(pattern)) {
    if (seg == "*") {
      n = n->rest.get();
      break;
    }
    // Parameter names play no part in the walk, so "/a/{x}" and "/a/{y}" reach the same node and
    // both answer true.
    if (seg.size() > 2 && seg.front() == '{') {
      n = n->param.get();
    } else {
      auto it = n->literal.find(seg);
      n = it == n->literal.end() ? nullptr : it->second.get();
    }
    if (!n) return false;
  }
  return n && n->methods.contains(method);
}

namespace {

// Finds the node for segs[i:], literal before parameter before the rest.
const Router::Node* Find(const Router::Node* n, const std::vector<std::string>& segs, size_t i,
                         std::vector<std::string>& values, std::string& rest) {
  // The method is not checked here. A node with any route ends the search, so a literal match with
  // only POST wins over a parameter route with GET and leads to 405.
  if (i == segs.size()) {
    if (!n->methods.empty()) return n;
    return nullptr;
  }
  if (auto it = n->literal.find(segs[i]); it != n->literal.end()) {
    if (auto* hit = Find(it->second.get(), segs, i + 1, values, rest)) return hit;
  }
  // Empty segments, from "//" or a trailing slash, never bind a parameter. The value is popped
  // when the branch fails, so only the winning path's values remain.
  if (n->param && !segs[i].empty()) {
    values.push_back(segs[i]);
    if (auto* hit = Find(n->param.get(), segs, i + 1, values, rest)) return hit;
    values.pop_back();
  }
  if (n->rest && !n->rest->methods.empty()) {
    rest.clear();
    for (size_t k = i; k < segs.size(); ++k) rest += (k > i ? "/" : "") + segs[k];
    return n->rest.get();
  }
  return nullptr;
}

}  // namespace

void Router::Dispatch(httpd::ResponseWriter& w, httpd::Request& r) {
  std::vector<std::string> values;
  std::string rest;
  // An empty path is treated as "/", which splits to one empty segment and matches a route
  // registered as "/".
  auto segs = Split(r.path.empty() ? "/" : r.path);
  const Node* n = Find(root_.get(), segs, 0, values, rest);
  bool api = r.path.starts_with("/api/") || r.path == "/api";
  if (!n) {
    if (api) return WriteProblem(w, APIError{404, "no such endpoint", "", {}, {}});
    return httpd::WriteText(w, 404, "404 page not found\n");
  }
  auto it = n->methods.find(r.method);
  // A HEAD request with no HEAD route runs the GET handler.
  if (it == n->methods.end() && r.method == "HEAD") it = n->methods.find("GET");
  if (it == n->methods.end()) {
    std::string allow;
    // Allow lists the node's methods in the map's sorted order, for example "GET, POST".
    for (const auto& [m, route] : n->methods) allow += (allow.empty() ? "" : ", ") + m;
    w.header().Set("Allow", allow);
    if (api) return WriteProblem(w, APIError{405, "method not allowed", "", {}, {}});
    return httpd::WriteText(w, 405, "405 method not allowed\n");
  }
  const auto& route = it->second;
  // Parameters are bound in pattern order. "*" takes the joined rest, and vi keeps the index
  // inside the captured values.
  r.params.clear();
  size_t vi = 0;
  for (const auto& name : route.names) {
    if (name == "*") r.params.emplace_back("*", rest);
    else if (vi < values.size()) r.params.emplace_back(name, values[vi++]);
  }
  route.handler(w, r);
}

void Router::Serve(httpd::ResponseWriter& w, httpd::Request& r) {
  // Built on first use. Wrapping runs from the last middleware to the first, so with A then B the
  // chain is A(B(Dispatch)).
  if (!chain_) {
    httpd::Handler h = [this](httpd::ResponseWriter& w2, httpd::Request& r2) { Dispatch(w2, r2); };
    for (auto it = middlewares_.rbegin(); it != middlewares_.rend(); ++it) h = (*it)(std::move(h));
    chain_ = std::move(h);
  }
  chain_(w, r);
}

// The returned handler reads chain_ on every call and captures this, so it calls whatever chain_
// holds at that moment.
httpd::Handler Router::AsHandler() {
  // Build the chain now so that serving never writes shared state.
  httpd::Handler h = [this](httpd::ResponseWriter& w, httpd::Request& r) { Dispatch(w, r); };
  for (auto it = middlewares_.rbegin(); it != middlewares_.rend(); ++it) h = (*it)(std::move(h));
  chain_ = h;
  return [this](httpd::ResponseWriter& w, httpd::Request& r) { chain_(w, r); };
}

}  // namespace pellucine::api
