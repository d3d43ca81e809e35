// Counting the bytes a play receives, and stopping a play an admin ended.
#include <algorithm>

#include "api/playback.h"
#include "httpd/server.h"
#include "upload/limiter.h"

namespace pellucine::api {

void countingWriter::count(int64_t n) {
  pending_ += n;
  if (pending_ < kBatch) return;
  if (!add_(pending_)) stopped_ = true;
  pending_ = 0;
}

void countingWriter::flush() {
  if (pending_ <= 0) return;
  if (!add_(pending_)) stopped_ = true;
  pending_ = 0;
}

core::Result<size_t> countingWriter::Write(std::string_view data) {
  if (stopped_) return core::Fail(kErrPlayStopped);
  auto n = inner_.Write(data);
  // What a failed write still sent is not known; a failure counts nothing.
  if (n) count(static_cast<int64_t>(*n));
  return n;
}

core::Result<bool> countingWriter::SendFile(int fd, int64_t offset, int64_t n) {
  FileRange range{fd, offset, n};
  return copyRange(range);
}

core::Result<bool> countingWriter::copyRange(FileRange& range) {
  bool sent_any = false;
  while (range.remaining > 0) {
    if (stopped_) return core::Fail(kErrPlayStopped);
    int64_t piece = std::min(range.remaining, kCopyChunk);
    auto sent = inner_.SendFile(range.fd, range.offset, piece);
    if (!sent) return std::unexpected(sent.error());
    if (!*sent) {
      // The answer cannot take the kernel copy: the caller copies the bytes
      // through Write, where they are counted. Past the first piece that
      // would send some twice, so it ends the answer instead.
      if (!sent_any) return false;
      return core::Fail(httpd::kWriteFailed, "http: file copy refused part way");
    }
    sent_any = true;
    range.offset += piece;
    range.remaining -= piece;
    count(piece);
  }
  return true;
}

CountedWriter countBytes(httpd::ResponseWriter& w, const std::string& play_id, PlayTracker* tracker) {
  if (!tracker || play_id.empty()) return CountedWriter{w, [] {}, nullptr};
  auto owned = std::make_unique<countingWriter>(
      w, [tracker, play_id](int64_t n) { return tracker->AddBytes(play_id, n); });
  countingWriter* cw = owned.get();
  return CountedWriter{*cw, [cw] { cw->flush(); }, std::move(owned)};
}

void markServerPaced(const httpd::Request& r, const std::string& play_id, const PlaybackDeps& deps) {
  if (play_id.empty() || !deps.Upload || !deps.Activity || !deps.RemoteUpload) return;
  if (!deps.RemoteUpload(r)) return;
  auto snap = deps.Upload->Snapshot();
  if (snap.Enforcing && snap.ConfiguredBps > 0) deps.Activity->MarkServerPaced(play_id, snap.Generation);
}

}  // namespace pellucine::api
