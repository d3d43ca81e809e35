// Which rows Home and each library screen can show, and in which order a
// viewer sees them: the built-in rows of a screen, the household default
// that admins keep and the personal layout each person may save (both
// stored as a JSON list of placements), merged on every read with rows that
// appeared or went away since the layout was saved. Nothing is cached:
// every request builds its catalogue and layout afresh.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/media_list_rows.h"
#include "api/record.h"
#include "api/rows.h"
#include "core/context.h"
#include "core/error.h"
#include "db/records_library.h"
#include "db/records_media_lists.h"

namespace pellucine::api {

// The most rows a screen draws ("followed" on Home does not count).
inline constexpr size_t kShownRows = 30;

// ---------------------------------------------------------------- records

// A parsed screen name: "home" (library 0) or "library-<id>".
struct screenRef {
  std::string Name;
  int64_t LibraryID = 0;
  // The household default's settings key.
  std::string defaultKey() const;
  // The person's preference key.
  std::string prefKey() const;
};

// One row a screen can show.
struct rowDef {
  std::string ID;
  std::string Title;
  std::string Style;  // "poster", "wide", "episode", "continue" or "live"
  std::string Kind;   // "builtin" or "list"
  std::optional<db::MediaList> List;
  std::string Owner;  // lists: "me" or "everyone"
};

// A row in its place on a screen.
struct placedRow : rowDef {
  bool Hidden = false;
};

// A screen's rows as one viewer may place them.
struct screenCat {
  screenRef ref;
  std::optional<db::Library> lib;  // none on Home
  std::vector<db::Library> libs;
  RowViewer user;  // none: the household default, or nobody signed in
  std::vector<rowDef> builtins;
  std::vector<rowDef> own;         // lists made for this screen
  std::vector<rowDef> other;       // lists made for another screen
  std::vector<rowDef> watchlists;  // lowest id first
  std::map<std::string, rowDef> byID;

  // The built-in order of the screen's rows, watchlists included.
  std::vector<std::string> defaultOrder() const;
  // The media types the screen's lists are counted for.
  std::vector<std::string> entryTypes() const;
};

// One row of a saved layout.
struct RowPlacement {
  std::string id;
  bool hidden = false;
};
void Describe(Record<RowPlacement>& r);

struct RowLayoutEntry {
  std::string id;
  std::string title;
  std::string style;
  std::string kind;
  bool hidden = false;
  bool shown = false;
  std::string note;
  int64_t listId = 0;
  std::string owner;
};
void Describe(Record<RowLayoutEntry>& r);

struct RowLayout {
  std::string screen;
  std::vector<RowLayoutEntry> rows;
  bool customized = false;
};
void Describe(Record<RowLayout>& r);


// A screen's placed rows in order, and whether the viewer (or, for the
// household default, an admin) saved them.
struct arrangement {
  std::vector<placedRow> rows;
  bool customized = false;
};

// What a screen's layout gives the row builders.
struct layoutResult {
  std::string screen;
  std::vector<RowLayoutEntry> entries;
  bool customized = false;
  std::vector<placedRow> placed;
  listData lists;
};

// ---------------------------------------------------------------- operations

// 422 "a screen is home or library-<id>" for anything else.
core::Result<screenRef> parseScreen(std::string_view name);
// The screen's catalogue for the viewer; 404 "library not found".
core::Result<screenCat> catalogue(const core::Context& ctx, const std::string& screen, int64_t library_id,
                                  const RowViewer& viewer, RowDeps& deps);
// Whether Home offers the viewer (none: the household default) the "live" row.
bool liveRowAvailable(const core::Context& ctx, const RowViewer& viewer, RowDeps& deps);
// The built-in ids with the watchlists inserted as one block: on Home after
// "followed", else after "continue", else first; on a library screen first.
std::vector<std::string> withWatchlists(const std::vector<std::string>& builtins,
                                        const std::vector<std::string>& watchlists, bool home);
// The household default's placements, when one is stored.
core::Result<std::optional<std::vector<RowPlacement>>> householdRows(const core::Context& ctx, const screenRef& ref,
                                                                    RowDeps& deps);
// The person's placements, when they stored some.
core::Result<std::optional<std::vector<RowPlacement>>> personRows(const core::Context& ctx, int64_t user_id,
                                                                 const screenRef& ref, RowDeps& deps);
// The placements a stored text holds: none for empty or undecodable text,
// an empty list for JSON null.
std::optional<std::vector<RowPlacement>> storedRows(std::string_view text);
std::string encodeRows(const std::vector<RowPlacement>& rows);
// Placements covering every known row (the default order, own and other
// lists) once: the saved ones first, rows added since then by the base
// order, new own lists on top, other lists hidden at the end.
std::vector<RowPlacement> mergeRows(const std::optional<std::vector<RowPlacement>>& saved,
                                    const std::vector<std::string>& base, const std::vector<std::string>& defaults,
                                    const std::vector<std::string>& own, const std::vector<std::string>& other);
core::Result<arrangement> arrange(const core::Context& ctx, const screenCat& cat, RowDeps& deps);
// Nothing, or 422 for the first row not on the screen or placed twice.
core::Status checkPlacements(const std::vector<RowPlacement>& rows, const screenCat& cat);
// The screen's arrangement, its entries and the list data of the lists it
// shows. The marks are for counting library lists (none: the viewer's are
// read when a library list needs them).
core::Result<layoutResult> screenLayout(const core::Context& ctx, const std::optional<watchMarks>& marks,
                                        const screenCat& cat, RowDeps& deps);
std::vector<RowLayoutEntry> layoutEntries(const std::vector<placedRow>& placed,
                                          const std::map<int64_t, listCounts>& counts);
std::optional<ScreenRowLink> builtinLink(const std::string& id, const screenCat& cat);

// The layout operations under /api/me/rows and /api/rows/defaults.
void registerScreenRows(API& api, std::shared_ptr<RowDeps> deps);
// Sends "rows.changed" for the screen to the person, or with no user id to everyone.
void publishRowsChanged(const std::string& screen, std::optional<int64_t> user_id, const RowDeps& deps);

}  // namespace pellucine::api
