// A library's folders: adding one, removing one, and moving folders into
// another library, each destructive change with a plan shown first.
#include <fmt/format.h>

#include "api/api.h"
#include "api/libraries.h"
#include "api/rematch.h"
#include "library/library.h"

namespace pellucine::api {

namespace {

// Body of addLibraryFolder. The 1 to 4096 character limit applies to the path as sent, before
// libraryPath cleans it.
struct AddFolderBody {
  std::string path;
};
void Describe(Record<AddFolderBody>& r) {
  r.Name("AddLibraryFolderInputBody");
  r.Field("path", &AddFolderBody::path,
          {.doc = "A folder on the server, as checkPath and browseFolders give it.", .min_length = 1,
           .max_length = 4096});
}
// The library ID comes from the URL and the folder from the body.
struct AddLibraryFolderInput {
  int64_t ID = 0;
  AddFolderBody body;
};
void Describe(Record<AddLibraryFolderInput>& r) {
  r.Path("id", &AddLibraryFolderInput::ID, {.doc = "Library ID."});
  r.Body(&AddLibraryFolderInput::body);
}

// Both IDs come from the URL. folderIn checks that the folder belongs to the library, so a folder
// asked under another library is 404.
struct LibraryFolderInput {
  int64_t ID = 0;
  int64_t FolderID = 0;
};
void Describe(Record<LibraryFolderInput>& r) {
  r.Path("id", &LibraryFolderInput::ID, {.doc = "Library ID."});
  r.Path("folderId", &LibraryFolderInput::FolderID, {.doc = "Folder ID, as the library's folders list it."});
}

// Folder IDs for the plan come in the query as a required list of 1 to 64 IDs; without it the
// request gets 422.
struct PlanLibraryFolderMoveInput {
  int64_t ID = 0;
  std::vector<int64_t> Folders;
};
void Describe(Record<PlanLibraryFolderMoveInput>& r) {
  r.Path("id", &PlanLibraryFolderMoveInput::ID, {.doc = "The library the folders would move into."});
  r.Query("folders", &PlanLibraryFolderMoveInput::Folders,
          {.doc = "Folder IDs, comma separated.", .required = true, .min_length = 1, .max_length = 64});
}

// Body of moveLibraryFolders, with the same 1 to 64 ID bound as the plan's query.
struct MoveFoldersBody {
  std::vector<int64_t> folders;
};
void Describe(Record<MoveFoldersBody>& r) {
  r.Name("MoveLibraryFoldersInputBody");
  r.Field("folders", &MoveFoldersBody::folders, {.doc = "Folder IDs.", .min_length = 1, .max_length = 64});
}
struct MoveLibraryFoldersInput {
  int64_t ID = 0;
  MoveFoldersBody body;
};
void Describe(Record<MoveLibraryFoldersInput>& r) {
  r.Path("id", &MoveLibraryFoldersInput::ID, {.doc = "The library the folders move into."});
  r.Body(&MoveLibraryFoldersInput::body);
}

// Counts for the removal dialog, copied field for field from library::PlanRemoveFolder's result in
// the route below.
struct LibraryFolderRemoval {
  int64_t files = 0;
  int64_t titles = 0;
  int64_t episodes = 0;
  int64_t marks = 0;
  int64_t people = 0;
};
void Describe(Record<LibraryFolderRemoval>& r) {
  r.Name("LibraryFolderRemoval");
  r.Field("files", &LibraryFolderRemoval::files);
  r.Field("titles", &LibraryFolderRemoval::titles);
  r.Field("episodes", &LibraryFolderRemoval::episodes);
  r.Field("marks", &LibraryFolderRemoval::marks);
  r.Field("people", &LibraryFolderRemoval::people);
}
struct RemovalOutput {
  LibraryFolderRemoval body;
};
void Describe(Record<RemovalOutput>& r) { r.Body(&RemovalOutput::body); }

// Short form of a library: id, name, and a type limited to movie or tv.
struct LibraryRef {
  int64_t id = 0;
  std::string name;
  std::string type;
};
void Describe(Record<LibraryRef>& r) {
  r.Name("LibraryRef");
  r.Field("id", &LibraryRef::id);
  r.Field("name", &LibraryRef::name);
  r.Field("type", &LibraryRef::type, {.enum_values = {"movie", "tv"}});
}

// Reply of both the plan and the move, filled by folderMove from a library::MovePlan. Only layouts
// is computed here; every other field comes straight from the plan.
struct LibraryFolderMove {
  LibraryRef library;
  std::vector<std::string> folders;
  int64_t files = 0;
  int64_t inBoth = 0;
  int64_t arrive = 0;
  int64_t peopleWithBoth = 0;
  std::vector<LibraryRef> removed;
  int64_t layouts = 0;
  bool reread = false;
  int64_t titlesGone = 0;
  int64_t episodesGone = 0;
  int64_t marksGone = 0;
  int64_t peopleLosing = 0;
};
void Describe(Record<LibraryFolderMove>& r) {
  r.Name("LibraryFolderMove");
  r.Field("library", &LibraryFolderMove::library);
  r.Field("folders", &LibraryFolderMove::folders);
  r.Field("files", &LibraryFolderMove::files);
  r.Field("inBoth", &LibraryFolderMove::inBoth);
  r.Field("arrive", &LibraryFolderMove::arrive);
  r.Field("peopleWithBoth", &LibraryFolderMove::peopleWithBoth);
  r.Field("removed", &LibraryFolderMove::removed);
  r.Field("layouts", &LibraryFolderMove::layouts);
  r.Field("reread", &LibraryFolderMove::reread);
  r.Field("titlesGone", &LibraryFolderMove::titlesGone);
  r.Field("episodesGone", &LibraryFolderMove::episodesGone);
  r.Field("marksGone", &LibraryFolderMove::marksGone);
  r.Field("peopleLosing", &LibraryFolderMove::peopleLosing);
}
struct MoveOutput {
  LibraryFolderMove body;
};
void Describe(Record<MoveOutput>& r) { r.Body(&MoveOutput::body); }

struct LibraryOutput {
  Library body;
};
void Describe(Record<LibraryOutput>& r) { r.Body(&LibraryOutput::body); }

// Keeps only id, name and type from a catalogue row.
LibraryRef Ref(const db::Library& l) { return LibraryRef{l.ID, l.Name, l.Type}; }

// The folder of the library, or 404 "folder not found".
core::Result<db::LibraryFolder> folderIn(const core::Context& ctx, LibraryAreaQueries& q, int64_t library_id,
                                         int64_t folder_id) {
  // Errors other than "no rows" pass through unchanged, so a database failure is not reported as
  // 404.
  auto f = q.GetLibraryFolder(ctx, folder_id);
  if (!f) {
    if (f.error().Is(db::kErrNoRows)) return core::Fail(NewError(404, "folder not found"));
    return f;
  }
  // A folder of another library gets the same 404 as a missing one. For example, folder 7 of
  // library 2, asked as /api/libraries/3/folders/7, is "folder not found".
  if (f->LibraryID != library_id) return core::Fail(NewError(404, "folder not found"));
  return f;
}

// Checks each library ID in turn, scanner before matcher, and the first busy library decides the
// message. A scanner or matcher that is not set is skipped, and an empty list passes. Callers run
// it after confirmation and before any change.
core::Status notBusy(const LibEnv& env, const std::vector<int64_t>& ids) {
  for (int64_t id : ids) {
    if (env.lib->Scanner && env.lib->Scanner->Progress(id)) {
      return core::Fail(NewError(409, "a library involved is being scanned; try again when the scan ends"));
    }
    if (env.lib->Matcher && env.lib->Matcher->Progress(id)) {
      return core::Fail(NewError(409, "a library involved is being matched; try again when matching ends"));
    }
  }
  return {};
}

// Maps library-layer errors to HTTP. Already-in-library and split errors keep their own messages,
// for example the split message naming the folder and its library. Any other error is returned
// unchanged.
core::Error folderError(core::Error e) {
  if (e.Is(library::kErrFolderNotFound)) return NewError(404, "folder or library not found");
  if (e.Is(library::kErrAlreadyInLibrary)) return NewError(409, e.message());
  if (e.Is(library::kErrLastFolder)) return NewError(409, "this is the library's only folder; remove the library instead");
  if (const auto* split = e.As<library::SplitError>()) return NewError(409, split->Message());
  return e;
}

// Copies the plan's counts into the reply, and for each library the move would remove adds the
// number of saved row layouts under "rows.library.<id>". Two removed libraries with 1 and 2
// layouts give layouts 3. A failed count fails the whole reply.
core::Result<LibraryFolderMove> folderMove(const core::Context& ctx, const LibEnv& env,
                                           const library::MovePlan& plan) {
  LibraryFolderMove out;
  out.library = Ref(plan.To);
  for (const auto& f : plan.Folders) out.folders.push_back(f.Path);
  out.files = plan.Files;
  out.inBoth = plan.InBoth;
  out.arrive = plan.Arrive;
  out.peopleWithBoth = plan.PeopleWithBoth;
  out.reread = plan.Reread;
  out.titlesGone = plan.TitlesGone;
  out.episodesGone = plan.EpisodesGone;
  out.marksGone = plan.MarksGone;
  out.peopleLosing = plan.PeopleLosingMarks;
  for (const auto& l : plan.Removed) {
    out.removed.push_back(Ref(l));
    out.layouts += TRY(env.q().CountUserPreferencesByKey(ctx, fmt::format("rows.library.{}", l.ID)));
  }
  return out;
}

void publishChanged(const LibEnv& env, int64_t library_id) { libraryChanged(env.bus, library_id); }

}  // namespace

// Registers the five folder routes. All share one env and are admin-only through guarded with
// Access::kAdmin. The writing routes ask for confirmation through confirmed, and the two plan
// routes only read.
void registerLibraryFolders(API& api, std::shared_ptr<LibraryDeps> lib) {
  auto env = libEnv(api, std::move(lib));
  const std::vector<std::string> tags{"libraries"};

  Register<AddLibraryFolderInput, LibraryOutput>(
      api,
      guarded({.method = "POST", .path = "/api/libraries/{id}/folders", .operation_id = "addLibraryFolder",
               .summary = "Add a folder to a library (admin)",
               .description = "The folder is read as a root of its own: a show's folder is the top-level folder "
                              "under it. A title with a file in it and in another of the library's folders is one "
                              "title. Away from home it needs the password entered again (confirmPassword). From "
                              "API level 37.",
               .tags = tags, .default_status = 201, .errors = {403, 404, 409, 422}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, AddLibraryFolderInput& in) -> core::Result<LibraryOutput> {
        // The library is looked up first, so an unknown ID is 404 before confirmation or path
        // checks.
        auto lib = TRY(getLibrary(r.ctx, env->q(), in.ID));
        TRY(confirmed(*env, r, "addLibraryFolder", lib.ID));
        // libraryPath cleans the path, for example dropping a trailing slash, and on failure its
        // message becomes the 422 detail, such as "path must be absolute".
        auto path = libraryPath(in.body.path);
        if (!path) return core::Fail(NewError(422, path.error().message()));
        // The overlap check and the insert share one write transaction, so
        // two requests can't both pass the check.
        TRY(db::Transaction(r.ctx, env->q().db(), [&](LibraryAreaQueries& tx) -> core::Status {
          TRY(overlapping(r.ctx, "", *path, tx));
          // A unique violation gives the same detail the overlap check uses for an identical
          // folder. A "no rows" result is reported as "library not found".
          auto row = tx.CreateLibraryFolder(r.ctx, lib.ID, *path);
          if (!row) {
            if (db::IsUniqueViolation(row.error())) {
              return core::Fail(NewError(409, "a library already uses that folder"));
            }
            if (row.error().Is(db::kErrNoRows)) return core::Fail(NewError(404, "library not found"));
            return std::unexpected(row.error());
          }
          return {};
        }));
        // The scan is requested only after the transaction has committed, and only when a scanner
        // is set.
        if (env->lib->Scanner) env->lib->Scanner->Request(lib.ID);
        // The reply re-reads the whole library, so it lists every folder, the new one included.
        return LibraryOutput{TRY(libraryReply(r.ctx, *env, lib.ID))};
      });

  Register<LibraryFolderInput, RemovalOutput>(
      api,
      guarded({.method = "GET", .path = "/api/libraries/{id}/folders/{folderId}/removal",
               .operation_id = "getLibraryFolderRemoval",
               .summary = "What removing a folder from a library would remove (admin)",
               .description = "Counts for the dialog before removeLibraryFolder. Nothing changes. 409 for the "
                              "library's only folder. From API level 37.",
               .tags = tags, .errors = {404, 409}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, LibraryFolderInput& in) -> core::Result<RemovalOutput> {
        // folderIn comes first, so a folder of another library is 404 before any planning. The
        // plan itself changes nothing.
        auto folder = TRY(folderIn(r.ctx, env->q(), in.ID, in.FolderID));
        auto plan = library::PlanRemoveFolder(r.ctx, env->q(), folder.ID);
        // The library's only folder comes back as kErrLastFolder, which folderError turns into
        // 409.
        if (!plan) return core::Fail(folderError(plan.error()));
        return RemovalOutput{{plan->Files, plan->Titles, plan->Episodes, plan->Marks, plan->People}};
      });

  Register<LibraryFolderInput, Empty>(
      api,
      guarded({.method = "DELETE", .path = "/api/libraries/{id}/folders/{folderId}",
               .operation_id = "removeLibraryFolder", .summary = "Remove a folder from a library (admin)",
               .description = "Files on disk are untouched. The folder's files leave the library; a title with no "
                              "file in another of its folders is removed, with the watch history on it. 409 for "
                              "the library's only folder: remove the library instead. Away from home it needs the "
                              "password entered again (confirmPassword). From API level 37.",
               .tags = tags, .errors = {403, 404, 409}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, LibraryFolderInput& in) -> core::Result<Empty> {
        // Order: ownership check, then confirmation, then the busy check, then the removal. An
        // unconfirmed or busy request therefore changes nothing.
        auto folder = TRY(folderIn(r.ctx, env->q(), in.ID, in.FolderID));
        TRY(confirmed(*env, r, "removeLibraryFolder", folder.LibraryID));
        TRY(notBusy(*env, {folder.LibraryID}));
        auto done = library::RemoveFolder(r.ctx, env->q(), folder.ID);
        if (!done) return core::Fail(folderError(done.error()));
        // Listeners are told of the change only after the removal has succeeded.
        publishChanged(*env, folder.LibraryID);
        return Empty{};
      });

  Register<PlanLibraryFolderMoveInput, MoveOutput>(
      api,
      guarded({.method = "GET", .path = "/api/libraries/{id}/folders/move", .operation_id = "planLibraryFolderMove",
               .summary = "What moving folders into a library would do (admin)",
               .description = "Counts for the review before moveLibraryFolders. Nothing changes. Folders move "
                              "together or not at all. From a library of the same type, every folder of it has to "
                              "move (409 otherwise): its titles join this library's, a title both have becoming "
                              "one, and it is removed. From a library of the other type, the folder's files are "
                              "read again as this library's type. From API level 37.",
               .tags = tags, .errors = {404, 409}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, PlanLibraryFolderMoveInput& in) -> core::Result<MoveOutput> {
        // No busy check here, so the plan still answers while a library involved is being scanned.
        auto plan = library::PlanMove(r.ctx, env->q(), in.ID, in.Folders);
        if (!plan) return core::Fail(folderError(plan.error()));
        return MoveOutput{TRY(folderMove(r.ctx, *env, *plan))};
      });

  Register<MoveLibraryFoldersInput, MoveOutput>(
      api,
      guarded({.method = "POST", .path = "/api/libraries/{id}/folders/move", .operation_id = "moveLibraryFolders",
               .summary = "Move folders into a library (admin)",
               .description = "Folders move together or not at all. From a library of the same type, every folder "
                              "of it has to move (409 otherwise): its titles join this library's, a title both have "
                              "becoming one, and it is removed. From a library of the other type, the folder's "
                              "files are read again as this library's type. From API level 37. 409 while a library "
                              "involved is being scanned or matched. Away from home it needs the password entered "
                              "again (confirmPassword).",
               .tags = tags, .errors = {403, 404, 409}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, MoveLibraryFoldersInput& in) -> core::Result<MoveOutput> {
        auto& q = env->q();
        auto target = TRY(getLibrary(r.ctx, q, in.ID));
        TRY(confirmed(*env, r, "moveLibraryFolders", target.ID));
        // Holds the target plus the library of each folder found. Unknown IDs are skipped here and
        // left for PlanMove to report as "folder or library not found". Duplicate IDs only cause
        // repeat checks.
        std::vector<int64_t> involved{target.ID};
        for (int64_t id : in.body.folders) {
          auto f = q.GetLibraryFolder(r.ctx, id);
          if (f) {
            involved.push_back(f->LibraryID);
          } else if (!f.error().Is(db::kErrNoRows)) {
            return std::unexpected(f.error());
          }
        }
        TRY(notBusy(*env, involved));
        // The move is planned first, and the reply is built from that plan before Move runs. Its
        // counts, layouts included, therefore describe the state before anything changes.
        auto plan = library::PlanMove(r.ctx, q, target.ID, in.body.folders);
        if (!plan) return core::Fail(folderError(plan.error()));
        auto reply = TRY(folderMove(r.ctx, *env, *plan));
        // Move reports its failures through the same folderError mapping as the plan.
        auto done = library::Move(r.ctx, q, target.ID, in.body.folders);
        if (!done) return core::Fail(folderError(done.error()));
        // Each library the move emptied is tidied: forgetLibraryRows first, then recordings are
        // pointed at the target when that hook is set. A failure there is only logged, because the
        // move has already happened.
        for (const auto& removed : done->Removed) {
          forgetLibraryRows(r.ctx, removed.ID, *env);
          if (env->lib->RecordingsMoved) {
            if (auto st = env->lib->RecordingsMoved(r.ctx, removed.ID, target.ID); !st) {
              env->log.Warn("could not point recordings at the library their folder moved to",
                            {{"library", removed.ID}, {"to", target.ID}, {"err", st.error().message()}});
            }
          }
        }
        // The target alone is published and rescanned, since it now holds the moved folders.
        publishChanged(*env, target.ID);
        if (env->lib->Scanner) env->lib->Scanner->Request(target.ID);
        return MoveOutput{std::move(reply)};
      });
}

}  // namespace pellucine::api
