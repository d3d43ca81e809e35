#include "api/lists_changed.h"

#include "api/media_lists.h"

namespace pellucine::api {

// Builds the list change hook: each changed list goes, with the captured bus, to
// publishListChanged.
lists::ChangedHook ListsChangedPublisher(std::shared_ptr<events::Bus> bus) {
  return [bus = std::move(bus)](const db::MediaList& list) { publishListChanged(bus.get(), list); };
}

}  // namespace pellucine::api
