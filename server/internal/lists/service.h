// The list service: the table of list sources, the entries of a list about
// to be made, storing lists and their entries, fetching a list again on
// demand, the background loop that refreshes the lists that are due and that
// somebody looked at lately, and people's watchlists (watchlist.cpp). A
// failed fetch keeps the last good entries and stores a sentence for the
// person and a back-off. What the service tells others, the "lists.changed"
// event, is declared here too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/wait_clock.h"
#include "core/wake.h"
#include "db/queries_media_lists.h"
#include "db/queries_watchlists.h"
#include "events/bus.h"
#include "lists/importer.h"
#include "lists/lists.h"
#include "lists/mdblist.h"
#include "tmdb/client.h"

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

// What the service reads and writes.
using Queries = db::Domains<db::MediaListQueries, db::WatchlistQueries>;

// Called with a list whose entries a fetch changed.
using ChangedHook = std::function<void(const db::MediaList&)>;

class Service {
 public:
  // Use New.
  Service(Queries q, std::shared_ptr<tmdb::Client> tmdb, std::shared_ptr<MDBList> mdb,
          std::shared_ptr<events::Bus> bus, core::Logger log, bool disabled, ChangedHook changed,
          const core::WaitClock& clock);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Whether lists of the kind can be made now, and the reason shown when not.
  std::pair<bool, std::string> Ready(std::string_view kind) const;
  // The entries of a list about to be made or previewed.
  core::Result<lists::Result> Collect(const core::Context& ctx, std::string_view kind, const Request& req);
  // Checks run inside the write transaction, before anything is written.
  using TxCheck = std::function<core::Status(const core::Context&, db::MediaListQueries&)>;
  // Stores a new list and its entries in one transaction; check (when given)
  // runs first in it, so that room counted there is still free at the insert.
  core::Result<db::MediaList> Create(const core::Context& ctx, const std::vector<Entry>& entries,
                                     const db::CreateMediaListParams& list, const TxCheck& check = nullptr);
  // Writes a list's settings and, in the same transaction, clears its
  // entries or stores a fetch's result as Replace does; the row as stored.
  struct Change {
    bool ClearEntries = false;
    std::optional<lists::Result> Fetched;  // at now
  };
  core::Result<db::MediaList> Update(const core::Context& ctx, core::TimePoint now,
                                     const db::UpdateMediaListParams& row, const Change& change);
  // The stored entries in rank order.
  core::Result<std::vector<Entry>> Entries(const core::Context& ctx, int64_t id);
  // Fetches one list now; the list as stored afterwards. On an error, stored
  // (when given) receives the list as stored, when it could be read.
  core::Result<db::MediaList> Fetch(const core::Context& ctx, int64_t id, db::MediaList* stored = nullptr);
  // Whether a fetch of the list runs.
  bool Fetching(int64_t id) const;
  // Notes that these lists were shown; never fails (errors are logged).
  void Want(const core::Context& ctx, const std::vector<db::MediaList>& lists);
  // The refresh loop, until ctx ends.
  void Run(const core::Context& ctx);
  // One pass of the loop: how many lists were refreshed. Fails with the
  // context's error once it has ended.
  core::Result<int> RunOnce(const core::Context& ctx);
  // The source's name for the params, or the kind when no source has it.
  std::string Name(std::string_view kind, const lists::Params& params) const;
  // The MDBList client (the settings endpoints change its key there).
  std::shared_ptr<lists::MDBList> MDBList() const { return mdb_; }
  // The library generation and whether the refresh loop runs.
  std::pair<uint64_t, bool> LibraryGeneration() const;

  // Watchlists (watchlist.cpp).
  struct Title {
    std::string MediaType;  // "movie" or "tv"
    int64_t TMDBID = 0;
    std::string Title;
    int64_t Year = 0;
    std::string PosterPath;
  };
  core::Result<db::MediaList> CreateWatchlist(const core::Context& ctx, int64_t user_id, std::string_view name,
                                              bool remove_watched);
  core::Result<db::MediaList> UpdateWatchlist(const core::Context& ctx, std::optional<std::string> name,
                                              std::optional<bool> remove_watched, const db::MediaList& list);
  // False when the title was there already.
  core::Result<bool> SaveToWatchlist(const core::Context& ctx, const db::MediaList& list, const Title& title);
  struct SavedToOnly {
    bool Added = false;
    bool Created = false;
    db::MediaList List;
  };
  // Saves to the person's only watchlist, making "Watchlist" when there is
  // none; a SeveralError when there are more.
  core::Result<SavedToOnly> SaveToOnlyWatchlist(const core::Context& ctx, int64_t user_id, const Title& title);
  core::Result<bool> RemoveFromWatchlist(const core::Context& ctx, std::string_view media_type, int64_t tmdb_id,
                                         const db::MediaList& list);
  // The lists that held the title, as they were before.
  core::Result<std::vector<db::MediaList>> RemoveFromWatchlists(const core::Context& ctx, int64_t user_id,
                                                                std::string_view media_type, int64_t tmdb_id);

  // Settings, before Run.
  std::chrono::nanoseconds Delay = std::chrono::seconds(60);
  std::chrono::nanoseconds Every = std::chrono::minutes(15);
  int Batch = 20;
  int Parallel = 3;
  std::chrono::nanoseconds WantedFor = std::chrono::hours(336);
  // The clock of stored times; absent: the service's clock.
  std::function<core::TimePoint()> Now;

  // The source table, by kind.
  std::map<std::string, std::shared_ptr<Source>, std::less<>> sources;

  // Records a failed fetch (exposed for tests).
  void fail(const core::Context& ctx, const core::Error& err, core::TimePoint now, const db::MediaList& list);
  // Stores a good fetch's result; whether the entries changed.
  core::Result<bool> Replace(const core::Context& ctx, core::TimePoint now, const db::MediaList& list,
                             const lists::Result& result);

 private:
  core::TimePoint now() const;
  bool begin(int64_t id);
  void end(int64_t id);
  core::Result<db::MediaList> fetch(const core::Context& ctx, int64_t id, db::MediaList* stored);

  Queries q_;
  std::shared_ptr<tmdb::Client> tmdb_;
  std::shared_ptr<lists::MDBList> mdb_;
  std::shared_ptr<events::Bus> bus_;
  core::Logger log_;
  const bool disabled_;
  ChangedHook changed_;
  std::shared_ptr<Importer> importer_;
  const core::WaitClock& clock_;
  core::Wake wake_;

  mutable std::mutex mu_;  // guards fetching_ and wanted_, for map work only
  std::map<int64_t, bool> fetching_;
  std::map<int64_t, core::TimePoint> wanted_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> libGen_{0};
};

// The service over the query set (bound to the database handle itself, on
// which it begins its transactions). No TMDB client: one without a key; no
// MDBList client: one without a key; no clock: the system clock.
std::unique_ptr<Service> New(Queries q, std::shared_ptr<tmdb::Client> tmdb, std::shared_ptr<lists::MDBList> mdb,
                             std::shared_ptr<events::Bus> bus, core::Logger log, bool disabled, ChangedHook changed,
                             const core::WaitClock* clock = nullptr);

// LibraryGeneration of s; (0, false) for an absent service.
std::pair<uint64_t, bool> LibraryGeneration(const Service* s);

}  // namespace pellucine::lists
