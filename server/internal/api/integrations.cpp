#include "api/integrations.h"

namespace pellucine::api {

void Describe(Record<Download>& r) {
  r.Name("Download");
  r.Field("state", &Download::state, {.enum_values = {"queued", "downloading", "importing", "failed"}});
  r.Field("progress", &Download::progress, {.doc = "How much has arrived, 0 to 1"});
  r.Field("finishesAt", &Download::finishesAt, {.doc = "When the download is expected to finish", .omit_empty = true});
  r.Field("message", &Download::message, {.doc = "What the downloader says of it", .omit_empty = true});
}

}  // namespace pellucine::api
