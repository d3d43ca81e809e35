// What the list service tells others: the "lists.changed" event, its payload
// and whom it is for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "events/bus.h"

namespace pellucine::lists {

inline constexpr std::string_view kListsChangedEvent = "lists.changed";

// The payload of "lists.changed": the list whose titles or settings changed.
struct ListsChanged {
  int64_t ListID = 0;
};
void to_json(nlohmann::json& j, const ListsChanged& v);  // {"listId": ...}

// A personal list's change is for its owner only; a household list's (no
// owner) for everyone.
std::optional<events::Audience> ChangedAudience(std::optional<int64_t> owner_id);

}  // namespace pellucine::lists
