#include "lists/service.h"

#include <nlohmann/json.hpp>

namespace pellucine::lists {

void to_json(nlohmann::json& j, const ListsChanged& v) { j = nlohmann::json{{"listId", v.ListID}}; }

std::optional<events::Audience> ChangedAudience(std::optional<int64_t> owner_id) {
  if (!owner_id) return std::nullopt;
  return events::Audience{.UserID = *owner_id, .Private = true};
}

}  // namespace pellucine::lists
