// MDBList: the client of MDBList's HTTP API (the server's key, paced
// requests, a list's description and items, the service's answers as the
// list errors) and the list source of kind "mdblist", which turns a list's
// items into entries, finding the TMDB title of items that carry only an IMDb
// or TheTVDB number through the shared resolver.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/context.h"
#include "core/error.h"
#include "core/text.h"
#include "core/wait_clock.h"
#include "httpx/client.h"
#include "httpx/limiter.h"
#include "lists/lists.h"
#include "lists/resolve.h"

namespace pellucine::lists {

inline constexpr std::string_view kMDBListAPI = "https://api.mdblist.com";
inline constexpr std::string_view kMDBListSite = "https://mdblist.com";
inline constexpr std::string_view kMDBListDomain = "mdblist.com";
// A reply is never read beyond this many bytes.
inline constexpr int64_t kMDBListMaxReply = 8 << 20;

// The three refusals callers compare against. Each is a RefusedError whose
// reason is the code's text; the functions answer the one value made at start.
inline constexpr core::Code kErrMDBListNoKey{"An admin can add an MDBList key in Settings › Lists"};
inline constexpr core::Code kErrMDBListKeyRefused{"MDBList refused the key"};
inline constexpr core::Code kErrMDBListNoSuchList{"MDBList has no such list; it may be private or deleted"};
const core::Error& ErrMDBListNoKey();
const core::Error& ErrMDBListKeyRefused();
const core::Error& ErrMDBListNoSuchList();

// MDBList's daily request limit is used up; the list waits at least
// RetryAfter before it is fetched again.
struct MDBListLimitError {
  core::Duration RetryAfter{};
};
inline constexpr std::string_view kMDBListLimitText =
    "MDBList's daily request limit is used up; the list is fetched again later";

// A list number above 0, or a user name and a list slug.
struct MDBListRef {
  int64_t ID = 0;
  std::string User{};
  std::string Slug{};
  bool operator==(const MDBListRef&) const = default;
};

// A list's description.
struct MDBListInfo {
  int64_t ID = 0;
  std::string Name{};
  std::string UserName{};
  std::string Slug{};
  std::string MediaType{};
  int64_t Items = 0;
};

// One item as MDBList sends it; its integers are read by flexInt.
struct MDBListItem {
  int64_t Rank = 0;
  std::string Title{};
  int64_t ReleaseYear = 0;
  std::string MediaType{};  // "movie", "show" ("tv" reads as a show too)
  std::string IMDbID{};
  int64_t TVDBID = 0;
  int64_t TMDBID = 0;
  std::string Poster{};  // a full picture address
  struct {
    int64_t TMDB = 0;
    std::string IMDb{};
    int64_t TVDB = 0;
  } IDs;
};

// An integer MDBList sends as a number or a string: the raw JSON with its
// surrounding quotes removed; empty, "null" or anything that is not a
// base-10 integer reads as 0. Never fails.
int64_t flexInt(const nlohmann::json& v);

class MDBList {
 public:
  // Use NewMDBList.
  MDBList(std::string_view key, std::string base, std::shared_ptr<const httpx::Client> http,
          std::shared_ptr<httpx::Limiter> limiter, const core::WaitClock* clock);
  MDBList(const MDBList&) = delete;
  MDBList& operator=(const MDBList&) = delete;

  std::string Key() const;
  void SetKey(std::string_view key);
  // Checks a candidate key (trimmed) with the account request; nothing is stored.
  core::Status Verify(const core::Context& ctx, std::string_view key) const;
  core::Result<MDBListInfo> Info(const core::Context& ctx, const MDBListRef& ref) const;
  // The list's items in rank order; count below 1 asks for 1.
  core::Result<std::vector<MDBListItem>> Items(const core::Context& ctx, const MDBListRef& ref, int64_t count) const;

  // "/lists/<number>" or "/lists/<user>/<slug>".
  static std::string path(const MDBListRef& ref);
  // The list's page on MDBList's site; empty without a user name or slug.
  static std::string URL(const MDBListInfo& info);

 private:
  using Values = std::map<std::string, std::string>;
  // One request: the JSON of GET base+path with the key in the query.
  core::Result<nlohmann::json> get(const core::Context& ctx, const std::string& key, const std::string& path,
                                   Values query) const;

  mutable std::shared_mutex mu_;
  std::string key_;
  const std::string base_;
  const std::shared_ptr<const httpx::Client> http_;
  const std::shared_ptr<httpx::Limiter> limiter_;
  const core::WaitClock& clock_;
};

// The key is trimmed; an empty base is MDBList's API, trailing "/" are cut;
// no HTTP client is one with a 20 s limit whose redirects follow SameHost;
// no limiter is one of 2 a second with a burst of 4, starting full; no clock
// is the system clock.
std::shared_ptr<MDBList> NewMDBList(std::string_view key, std::string_view base,
                                    std::shared_ptr<const httpx::Client> http = nullptr,
                                    std::shared_ptr<httpx::Limiter> limiter = nullptr,
                                    const core::WaitClock* clock = nullptr);

// False for an absent client, else whether it has a key.
bool Configured(const MDBList* c);

// A list number, user/slug text or a link to a list on MDBList's site.
core::Result<MDBListRef> ParseMDBListRef(std::string_view text);

// The file part ("/abc.jpg") of a TMDB picture address; empty for any other.
std::string tmdbPoster(std::string_view poster);

class MDBListSource final : public Source {
 public:
  std::shared_ptr<MDBList> Client;  // may be absent

  MDBListSource(std::shared_ptr<MDBList> client, std::shared_ptr<resolver> find)
      : Client(std::move(client)), find(std::move(find)) {}

  core::Result<lists::Result> Fetch(const core::Context& ctx, const Request& req) override;
  std::string Kind() const override { return "mdblist"; }
  std::string Name(const lists::Params&) const override { return "MDBList"; }
  core::Status Validate(const Request& req) override;

  // The item's TMDB title through the resolver: by IMDb number, then by
  // TheTVDB number; none when neither finds one.
  core::Result<std::optional<tmdb::ListItem>> resolve(const core::Context& ctx, const std::string& media_type,
                                                      const MDBListItem& item) const;

 private:
  std::shared_ptr<resolver> find;  // may be absent
};

}  // namespace pellucine::lists
