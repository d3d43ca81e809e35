// Moving folders between libraries and taking a folder out of its library.
// Each change runs in one write transaction; its plan runs the very same
// statements and rolls them back, so the counts it reports are those of the
// real change.
#pragma once

#include <cstdint>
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

// Moves the folders into the target library. Errors: kErrFolderNotFound (no
// target, an unknown folder, no folders), kErrAlreadyInLibrary, SplitError
// (as a typed error), or a database error; the database is then unchanged.
// Titles both libraries hold fold into the target's, and everyone's watch
// state goes with them under the watch guards' rules (watchstate::Fold).
core::Result<MovePlan> Move(const core::Context& ctx, MoveQueries q, int64_t target,
                            const std::vector<int64_t>& folder_ids);
core::Result<MovePlan> PlanMove(const core::Context& ctx, MoveQueries q, int64_t target,
                                const std::vector<int64_t>& folder_ids);

// Takes the folder out of its library with every file stored below it and
// the titles left without files. Errors: kErrFolderNotFound, kErrLastFolder.
core::Result<Removal> RemoveFolder(const core::Context& ctx, MoveQueries q, int64_t folder_id);
core::Result<Removal> PlanRemoveFolder(const core::Context& ctx, MoveQueries q, int64_t folder_id);

}  // namespace pellucine::library
