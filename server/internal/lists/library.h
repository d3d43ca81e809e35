// The list source of kind "library": a saved view of one of the server's
// libraries. It only checks and names such a list; its titles are read from
// the library each time the list is shown, never fetched.
#pragma once

#include <string>

#include "lists/lists.h"

namespace pellucine::lists {

class Library final : public Source {
 public:
  core::Result<lists::Result> Fetch(const core::Context& ctx, const Request& req) override;
  std::string Kind() const override { return "library"; }
  std::string Name(const lists::Params&) const override { return "your library"; }
  core::Status Validate(const Request& req) override;
};

}  // namespace pellucine::lists
