/*
 * Serves a file's skip segments for editing: reading every stored segment along with what the
 * player will get, and replacing the manual ones while hiding or restoring detected ones. fileRow
 * loads the media file and turns a failure into a 404. fileSegmentsOutput maps stored rows to
 * StoredSegment and asks storedSegments for the effective list. putFileSegments checks the whole
 * manual list first, then writes through segments::InTx, and answers with a fresh read. The two
 * routes are thin wrappers over these.
 */
#include "api/segments.h"

#include <fmt/format.h>

#include "api/access.h"
#include "api/api.h"
#include "api/markers.h"
#include "api/problem.h"
#include "api/rematch.h"
#include "segments/segments.h"

namespace pellucine::api {

namespace {

// Shared by the stored, playback and manual records, so all three declare the same kinds.
const std::vector<std::string> kKinds = {"intro", "recap", "credits", "preview", "commercial"};

}  // namespace

void Describe(Record<StoredSegment>& r) {
  r.Name("StoredSegment");
  r.Field("id", &StoredSegment::id);
  r.Field("kind", &StoredSegment::kind, {.enum_values = kKinds});
  r.Field("startMs", &StoredSegment::startMs);
  // A null end in the database is reported as 0, meaning the segment runs to the end of the file.
  r.Field("endMs", &StoredSegment::endMs, {.doc = "0 or absent: to the end of the file", .omit_empty = true});
  r.Field("final", &StoredSegment::final);
  r.Field("source", &StoredSegment::source,
          {.enum_values = {"manual", "chapter", "fingerprint", "blackframe", "subtitle", "external"}});
  r.Field("confidence", &StoredSegment::confidence);
  r.Field("state", &StoredSegment::state, {.enum_values = {"active", "suppressed"}});
}

void Describe(Record<playback::Segment>& r) {
  using S = playback::Segment;
  r.Name("Segment", "playback");
  r.Encoder([](OJson& out, const S& s) { playback::to_json(out, s); });
  r.Field("id", &S::ID);
  r.Field("kind", &S::Kind, {.enum_values = kKinds});
  r.Field("startMs", &S::StartMs);
  r.Field("endMs", &S::EndMs, {.doc = "0 or absent: to the end of the file", .omit_empty = true});
  r.Field("final", &S::Final);
  r.Field("source", &S::Source);
  r.Field("confidence", &S::Confidence);
}

void Describe(Record<FileSegments>& r) {
  r.Name("FileSegments");
  r.Field("durationMs", &FileSegments::durationMs, {.doc = "The file's stored duration; 0 when unknown"});
  r.Field("segments", &FileSegments::segments, {.doc = "Every stored segment, by start"});
  r.Field("effective", &FileSegments::effective,
          {.doc = "What the player gets: one source per kind, manual first"});
}

void Describe(Record<ManualSegment>& r) {
  r.Name("ManualSegment");
  r.Field("kind", &ManualSegment::kind, {.enum_values = kKinds});
  r.Field("startMs", &ManualSegment::startMs, {.minimum = 0});
  r.Field("endMs", &ManualSegment::endMs, {.doc = "0 means to the end of the file", .minimum = 0});
  r.Field("final", &ManualSegment::final,
          {.doc = "Credits only: the last block, after which the next episode may start.", .omit_empty = true});
}

// Builds the editing view from stored rows in the order ListFileSegments gives them, then adds the
// player's pick.
core::Result<FileSegments> fileSegmentsOutput(const core::Context& ctx, const SegmentDeps& deps,
                                              const db::MediaFile& file) {
  FileSegments out;
  // A null duration becomes 0. Callers read 0 as unknown.
  out.durationMs = file.DurationMs.value_or(0);
  // Copied into the segment query domain, which is the interface ListFileSegments and
  // storedSegments are called on.
  db::SegmentQueries q = deps.Queries;
  for (const auto& row : TRY(q.ListFileSegments(ctx, file.ID))) {
      // Final is stored as an integer and only 1 reads as true. A null EndMs becomes 0.
      out.segments.push_back(StoredSegment{.id = row.ID,
                                           .kind = row.Kind,
                                           .startMs = row.StartMs,
                                           .endMs = row.EndMs.value_or(0),
                                           .final = row.Final == 1,
                                           .source = row.Source,
                                           .confidence = row.Confidence,
                                           .state = row.State});
  }
  // storedSegments gets the same file and duration. Its result is used as is, with no failure path
  // here.
  out.effective = storedSegments(ctx, q, deps.Log, file.ID, out.durationMs);
  return out;
}

namespace {

// Any failure to get the row becomes a 404 with "file not found".
core::Result<db::MediaFile> fileRow(const core::Context& ctx, const SegmentDeps& deps, int64_t id) {
  db::MediaFileQueries q = deps.Queries;
  auto file = q.GetMediaFile(ctx, id);
  if (!file) return core::Fail(notFound(file.error(), "file not found"));
  return file;
}

}  // namespace

core::Result<FileSegments> putFileSegments(const core::Context& ctx, SegmentDeps& deps, int64_t file_id,
                                           const std::vector<ManualSegment>& manual,
                                           const std::vector<int64_t>& suppressed,
                                           const std::vector<int64_t>& restored) {
  // An unknown file stops here with 404, before any check or write.
  auto file = TRY(fileRow(ctx, deps, file_id));
  // 0 when the duration is unknown, which turns off the past-the-end check below.
  const int64_t duration = file.DurationMs.value_or(0);
  // Every segment is checked before anything is written.
  for (size_t i = 0; i < manual.size(); ++i) {
    const auto& m = manual[i];
    // An end of 0 means to the end and skips this check. For example, start 5000 with end 4000
    // gives "segment 1 ends before it starts". Messages count from 1.
    if (m.endMs != 0 && m.startMs >= m.endMs)
      return core::Fail(NewError(422, fmt::format("segment {} ends before it starts", i + 1)));
    // Only checked when the duration is known. With 60000: a start of 60000 fails, an end of 60001
    // fails, an end of 60000 passes, and an end of 0 passes if the start is below 60000.
    if (duration > 0 && (m.startMs >= duration || m.endMs > duration))
      return core::Fail(NewError(422, fmt::format("segment {} lies past the end of the file", i + 1)));
  }
  // The delete, inserts and state changes share one segments::InTx call with deps.DB. The first
  // failing TRY ends the lambda and its error becomes this call's answer.
  TRY(segments::InTx(ctx, deps.DB, deps.Queries, [&](db::SegmentQueries& q) -> core::Status {
    // Old manual rows go first, so the list sent replaces them. An empty list just removes them.
    TRY(q.DeleteManualSegments(ctx, file.ID));
    for (const auto& m : manual) {
      // An end of 0 is stored as null. Final is kept only for credits, so a final intro is stored
      // as 0. Manual rows always get confidence 1.
      TRY(q.InsertSegment(ctx, {.MediaFileID = file.ID,
                                .Kind = m.kind,
                                .StartMs = m.startMs,
                                .EndMs = m.endMs == 0 ? std::nullopt : std::optional<int64_t>(m.endMs),
                                .Final = m.kind == "credits" && m.final ? 1 : 0,
                                .Source = "manual",
                                .Confidence = 1}));
    }
    // Suppressed IDs are set before restored ones, so an ID named in both ends active. The file's
    // ID goes with each call, and the tests show manual rows keep their state.
    for (int64_t id : suppressed) TRY(q.SetSegmentState(ctx, "suppressed", id, file.ID));
    for (int64_t id : restored) TRY(q.SetSegmentState(ctx, "active", id, file.ID));
    return {};
  }));
  // Read back after the writes, so the answer shows what is stored, including the new rows' IDs.
  return fileSegmentsOutput(ctx, deps, file);
}

namespace {

struct FileIDInput {
  int64_t id = 0;
};
void Describe(Record<FileIDInput>& r) { r.Path("id", &FileIDInput::id, {.doc = "Media file ID."}); }

struct PutSegmentsBody {
  std::vector<ManualSegment> manual;
  std::vector<int64_t> suppressed;
  std::vector<int64_t> restored;
};
void Describe(Record<PutSegmentsBody>& r) {
  r.Name("PutSegmentsInputBody");
  // manual has no omit_empty, while restored does.
  r.Field("manual", &PutSegmentsBody::manual, {.doc = "Replaces every manual segment of the file."});
  r.Field("suppressed", &PutSegmentsBody::suppressed,
          {.doc = "IDs of detected segments to hide; detection will not bring them back."});
  r.Field("restored", &PutSegmentsBody::restored,
          {.doc = "IDs of suppressed segments to show again.", .omit_empty = true});
}

struct PutSegmentsInput {
  int64_t id = 0;
  PutSegmentsBody body;
};
void Describe(Record<PutSegmentsInput>& r) {
  r.Path("id", &PutSegmentsInput::id, {.doc = "Media file ID."});
  r.Body(&PutSegmentsInput::body);
}

struct FileSegmentsOutput {
  FileSegments body;
};
void Describe(Record<FileSegmentsOutput>& r) { r.Body(&FileSegmentsOutput::body); }

}  // namespace

// available is false when deps is null and goes to each adminArea. The header notes the operations
// then answer 503.
void registerSegments(API& api, std::shared_ptr<SegmentDeps> deps) {
  const bool available = deps != nullptr;
  Register<FileIDInput, FileSegmentsOutput>(
      api,
      adminArea({.method = "GET", .path = "/api/files/{id}/segments", .operation_id = "getFileSegments",
                 .summary = "List a file's skip segments, for editing", .tags = {"files"}, .errors = {404}},
                available),
      [deps](httpd::Request& r, FileIDInput& in) -> core::Result<FileSegmentsOutput> {
        // fileRow runs first so an unknown file answers 404 before any segment read.
        auto file = TRY(fileRow(r.ctx, *deps, in.id));
        return FileSegmentsOutput{TRY(fileSegmentsOutput(r.ctx, *deps, file))};
      });
  Register<PutSegmentsInput, FileSegmentsOutput>(
      api,
      adminArea({.method = "PUT", .path = "/api/files/{id}/segments", .operation_id = "putFileSegments",
                 .summary = "Replace a file's manual skip segments and hide or restore detected ones",
                 .description = "Manual segments win over detected ones of the same kind. A hidden detected segment "
                                "stays as a suppressed row, so re-detection does not bring it back.",
                 .tags = {"files"}, .errors = {404}},
                available),
      [deps](httpd::Request& r, PutSegmentsInput& in) -> core::Result<FileSegmentsOutput> {
        // TRY passes on putFileSegments's 404 or 422 unchanged.
        return FileSegmentsOutput{
            TRY(putFileSegments(r.ctx, *deps, in.id, in.body.manual, in.body.suppressed, in.body.restored))};
      });
}

}  // namespace pellucine::api
