// A cast member's page: the films and series in every library that bill the
// person, found by TMDB person id and never by name, one card per title
// however many libraries hold it, newest first, each with the part played.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/browse.h"
#include "api/record.h"

namespace pellucine::api {

// A title with the parts the person plays in it.
struct PersonTitle : BrowseItem {
  std::string character{};
};
void Describe(Record<PersonTitle>& r);

struct PersonDetail {
  int64_t personId = 0;
  std::string name{};
  std::string profilePath{};
  std::vector<PersonTitle> movies{};
  std::vector<PersonTitle> shows{};
};
void Describe(Record<PersonDetail>& r);

// One credit of the person in one title; checkedAt is when that title's
// credits were last fetched, in the stored time format ("" when never).
struct castRow {
  int64_t titleID = 0;
  std::string name;
  std::string character;
  std::optional<std::string> profilePath;
  std::string checkedAt;
};

// The parts of each title, in billing order and each once under case
// folding, and the title ids in first-seen order.
struct titleParts {
  std::map<int64_t, std::vector<std::string>> parts;
  std::vector<int64_t> ids;
};

// Whether credit names the person better than best: any name beats none,
// then a picture beats none, then the later fetched credit wins.
bool betterName(const castRow& credit, const castRow& best);
// The parts of the credits in the order read; best becomes the best credit seen.
titleParts parts(const std::vector<castRow>& credits, castRow& best);
// The date key newest-first order sorts by: the release date, else the last
// air date, else the year as four digits, else "".
std::string newest(const BrowseItem& card);
// One card per TMDB id (the copy in the smallest library id), newest first,
// equal dates by title with a leading article ignored.
std::vector<BrowseItem> onePerTitle(std::vector<BrowseItem> cards);
// The cards with each title's parts joined by " / ".
std::vector<PersonTitle> personTitles(const std::vector<BrowseItem>& cards,
                                      const std::map<int64_t, std::vector<std::string>>& parts);

// The person's page for the viewer (if any); 404 when no title in the
// library bills them.
core::Result<PersonDetail> personDetail(const core::Context& ctx, BrowseDeps& deps, std::optional<int64_t> user_id,
                                        int64_t person_id);

// GET /api/people/{personId}; deps none: it answers 503.
void registerPeople(API& api, std::shared_ptr<BrowseDeps> deps);

}  // namespace pellucine::api
