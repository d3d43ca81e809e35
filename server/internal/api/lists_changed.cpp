#include "api/lists_changed.h"

#include <nlohmann/json.hpp>

namespace pellucine::api {

lists::ChangedHook ListsChangedPublisher(std::shared_ptr<events::Bus> bus) {
  return [bus = std::move(bus)](const db::MediaList& list) {
    if (!bus) return;
    bus->Publish(std::string(lists::kListsChangedEvent), nlohmann::json(lists::ListsChanged{list.ID}),
                 lists::ChangedAudience(list.OwnerID));
  };
}

}  // namespace pellucine::api
