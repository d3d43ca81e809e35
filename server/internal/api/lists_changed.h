// The list service's change hook: what tells a list's viewers that its
// titles changed.
#pragma once

#include <memory>

#include "events/bus.h"
#include "lists/service.h"

namespace pellucine::api {

// Publishes "lists.changed" with the list's id to its owner alone, or to
// everyone for a household list; does nothing without a bus.
lists::ChangedHook ListsChangedPublisher(std::shared_ptr<events::Bus> bus);

}  // namespace pellucine::api
