/*
 * Errors are a shared tree of nodes, each with a message, an optional code pointer, a payload and
 * causes. Wrap prefixes a cause's message, Join chains messages with newlines, and Combine keeps a
 * given message over its causes. Is and FindPayload walk the whole tree depth first.
 */
#include "core/error.h"

namespace pellucine::core {

Error::Error(std::string message) { node_->message = std::move(message); }

Error::Error(const Code& code) {
  node_->message = std::string(code.text);
  // The code is kept by address, and Is compares addresses, so two Code objects with the same text
  // do not match.
  node_->code = &code;
}

Error::Error(const Code& code, std::string message) {
  node_->message = std::move(message);
  node_->code = &code;
}

Error Error::Wrap(std::string_view context, Error cause) {
  auto node = std::make_shared<Node>();
  node->message.reserve(context.size() + 2 + cause.message().size());
  // Example: Wrap("open", Error("no such file")) gives "open: no such file" with one cause.
  node->message.append(context).append(": ").append(cause.message());
  node->causes.push_back(std::move(cause.node_));
  return Error(std::move(node));
}

Error Error::Join(std::vector<Error> errors) {
  auto node = std::make_shared<Node>();
  for (auto& e : errors) {
    // Example: joining "a" and "b" gives "a\nb"; an empty list gives an empty message and no
    // causes.
    if (!node->message.empty()) node->message.push_back('\n');
    node->message.append(e.message());
    node->causes.push_back(std::move(e.node_));
  }
  return Error(std::move(node));
}

Error Error::Combine(std::string message, std::vector<Error> causes) {
  auto node = std::make_shared<Node>();
  node->message = std::move(message);
  for (auto& e : causes) node->causes.push_back(std::move(e.node_));
  return Error(std::move(node));
}

const std::string& Error::message() const { return node_->message; }

const Code* Error::code() const { return node_->code; }


bool Error::Is(const Code& code) const {
  std::vector<const Node*> stack{node_.get()};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    // Any node in the tree counts, so a code wrapped at any depth still matches.
    if (n->code == &code) return true;
    for (const auto& c : n->causes) stack.push_back(c.get());
  }
  return false;
}

const void* Error::FindPayload(const void* (*probe)(const std::any&)) const {
  std::vector<const Node*> stack{node_.get()};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->payload.has_value()) {
      if (const void* p = probe(n->payload)) return p;
    }
    // Causes are pushed in reverse so the first cause is visited first; a node's own payload is
    // probed before its causes.
    for (auto it = n->causes.rbegin(); it != n->causes.rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

std::vector<Error> Error::Causes() const {
  std::vector<Error> out;
  // The returned Errors share nodes with this one.
  for (const auto& c : node_->causes) out.push_back(Error(std::const_pointer_cast<Node>(c)));
  return out;
}

}  // namespace pellucine::core
