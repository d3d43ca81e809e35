/*
 * Describes the two integration reply records for the API schema. Each Field call binds a JSON
 * name to a member and can add a doc line, the allowed enum values, or omit_empty. Only the
 * estimated finish time, the downloader's message and the request note are marked omit_empty.
 */
#include "api/integrations.h"

namespace pellucine::api {

void Describe(Record<Download>& r) {
  r.Name("Download");
  r.Field("state", &Download::state, {.enum_values = {"queued", "downloading", "importing", "failed"}});
  r.Field("progress", &Download::progress, {.doc = "How much has arrived, 0 to 1"});
  r.Field("finishesAt", &Download::finishesAt, {.doc = "When the download is expected to finish", .omit_empty = true});
  r.Field("message", &Download::message, {.doc = "What the downloader says of it", .omit_empty = true});
}

void Describe(Record<RequestState>& r) {
  r.Name("RequestState");
  r.Field("id", &RequestState::id);
  r.Field("status", &RequestState::status,
          {.doc = "The status after settling", .enum_values = {"pending", "approved", "declined", "failed", "available"}});
  r.Field("requestedBy", &RequestState::requestedBy, {.doc = "The asker's name"});
  r.Field("mine", &RequestState::mine, {.doc = "The signed-in user asked for it."});
  r.Field("seasons", &RequestState::seasons, {.doc = "Season numbers asked for; empty for a movie."});
  r.Field("note", &RequestState::note,
          {.doc = "Why it was declined, or why carrying it out failed.", .omit_empty = true});
  r.Field("createdAt", &RequestState::createdAt, {.doc = "When it was made"});
}

}  // namespace pellucine::api
