// Moving folders between libraries and taking a folder out of its library.
// Each change runs in one write transaction; its plan runs the very same
// statements and rolls them back, so the counts it reports are those of the
// real change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "db/queries_library.h"
#include "db/queries_library_move.h"
#include "db/queries_title.h"

namespace pellucine::library {

// What moving folders between libraries and removing a folder reads and writes.
using MoveQueries = db::Domains<db::LibraryQueries, db::LibraryMoveQueries, db::TitleQueries>;

inline constexpr core::Code kErrFolderNotFound{"folder not found"};
inline constexpr core::Code kErrAlreadyInLibrary{"the folder is already in that library"};
inline constexpr core::Code kErrLastFolder{"a library keeps at least one folder"};

// Part of a library of the target's type was asked to move without the rest.
struct SplitError {
  std::string Folder;   // the first of its folders named to move
  std::string Library;  // the library's name
  std::string Message() const;
};

// What a move did, or would do.
struct MovePlan {
  db::Library To;
  std::vector<db::LibraryFolder> Folders;  // grouped by the library they leave
  int64_t Files = 0;
  int64_t InBoth = 0;
  int64_t Arrive = 0;
  int64_t PeopleWithBoth = 0;
  std::vector<db::Library> Removed;
  bool Reread = false;
  int64_t TitlesGone = 0;
  int64_t EpisodesGone = 0;
  int64_t MarksGone = 0;
  int64_t PeopleLosingMarks = 0;
};

// What removing a folder did, or would do.
struct Removal {
  db::Library Library;
  db::LibraryFolder Folder;
  int64_t Files = 0;
  int64_t Titles = 0;
  int64_t Episodes = 0;
  int64_t Marks = 0;
  int64_t People = 0;
};

// Carries everyone's watch state from each old title to its twin inside the
// caller's transaction (item type "movie" or "episode"; pairs old → new).
using WatchFold = std::function<core::Status(const core::Context&, MoveQueries&, std::string_view item_type,
                                             const std::vector<std::pair<int64_t, int64_t>>& pairs)>;

// The fold used when none is given: each person's state moves to the twin
// unless the twin's is further along.
core::Status CarryWatchState(const core::Context& ctx, MoveQueries& q, std::string_view item_type,
                             const std::vector<std::pair<int64_t, int64_t>>& pairs);

// Moves the folders into the target library. Errors: kErrFolderNotFound (no
// target, an unknown folder, no folders), kErrAlreadyInLibrary, SplitError
// (as a typed error), or a database error; the database is then unchanged.
core::Result<MovePlan> Move(const core::Context& ctx, MoveQueries q, int64_t target,
                            const std::vector<int64_t>& folder_ids, const WatchFold& fold = {});
core::Result<MovePlan> PlanMove(const core::Context& ctx, MoveQueries q, int64_t target,
                                const std::vector<int64_t>& folder_ids, const WatchFold& fold = {});

// Takes the folder out of its library with every file stored below it and
// the titles left without files. Errors: kErrFolderNotFound, kErrLastFolder.
core::Result<Removal> RemoveFolder(const core::Context& ctx, MoveQueries q, int64_t folder_id);
core::Result<Removal> PlanRemoveFolder(const core::Context& ctx, MoveQueries q, int64_t folder_id);

}  // namespace pellucine::library
