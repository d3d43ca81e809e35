// The file endpoints: a library's video files page by page with filters, and
// one file with its stored probe record, which the player reads before every
// play. The reply records and their builders serve the title pages too.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/libraries.h"
#include "api/record.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "db/queries_file_item.h"
#include "db/records_media_file.h"
#include "metadata/score.h"

namespace pellucine::api {

// ---------------------------------------------------------------- reply records

// One hole in a recording.
struct RecordingGap {
  core::TimePoint start{};
  core::TimePoint end{};
  std::string reason{};
};
void Describe(Record<RecordingGap>& r);

// When and where the server recorded a file.
struct Provenance {
  std::string channel{};
  std::string number{};
  core::TimePoint startedAt{};
  std::vector<RecordingGap> gaps{};  // written as [] when there are none
  std::string ruleId{};
  std::string adBreaks{};  // "finding", "found" or "none"
};
void Describe(Record<Provenance>& r);

// What the file views ask of the DVR.
class FileRecordings {
 public:
  virtual ~FileRecordings() = default;
  // The provenance of each file among ids that is a recording not deleted.
  virtual core::Result<std::map<int64_t, Provenance>> Metadata(const core::Context& ctx,
                                                               const std::vector<int64_t>& ids) const = 0;
};

// One TMDB title offered for a file: the matcher's own record, written by
// its own JSON writer wherever the API shows it.
using Candidate = metadata::Candidate;
void Describe(Record<metadata::Candidate>& r);

struct MediaFileEpisode {
  int64_t seasonNumber = 0;
  int64_t episodeNumber = 0;
  std::string title{};
};
void Describe(Record<MediaFileEpisode>& r);

struct MediaFile {
  std::optional<Provenance> recording{};
  int64_t id = 0;
  int64_t libraryId = 0;
  std::string path{};
  std::string relativePath{};
  int64_t size = 0;
  core::TimePoint modifiedAt{};
  std::string status{};
  OJson parsed{};  // the name guess, in its stored member order
  std::string container{};
  std::string videoCodec{};
  std::string audioCodec{};
  int64_t width = 0;
  int64_t height = 0;
  int64_t durationMs = 0;
  std::string hdr{};
  int64_t dvProfile = 0;
  std::string probeError{};
  core::TimePoint firstSeenAt{};
  core::TimePoint addedAt{};
  core::TimePoint lastSeenAt{};
  std::string matchStatus{};
  std::string matchError{};
  bool matchLocked = false;
  bool matchIgnored = false;
  std::optional<int64_t> movieId{};
  std::vector<Candidate> candidates{};
  // Files list only: what the file was matched to.
  std::string title{};
  int64_t year = 0;
  std::optional<MediaFileEpisode> episode{};
};
void Describe(Record<MediaFile>& r);

// A file with its probe record and, for an episode file, its first episode.
struct MediaFileDetail : MediaFile {
  OJson probe{};  // null when none is stored or it can't be read
  std::optional<int64_t> episodeId{};
  std::optional<int64_t> showId{};
  std::optional<int64_t> seasonNumber{};
  std::optional<int64_t> episodeNumber{};
};
void Describe(Record<MediaFileDetail>& r);

struct MediaFileList {
  std::vector<MediaFile> items{};
  int64_t total = 0;
  int64_t limit = 0;
  int64_t offset = 0;
  int64_t unreadable = 0;
};
void Describe(Record<MediaFileList>& r);

struct ListFilesInput {
  int64_t id = 0;
  std::optional<std::string> status{};
  std::optional<std::string> match{};
  std::optional<std::string> probe{};
  std::string q{};
  int64_t limit = 100;
  int64_t offset = 0;
};
void Describe(Record<ListFilesInput>& r);

// ---------------------------------------------------------------- builders

// The reply record of a file row, its relative path read against root (the
// library folder that holds it). No query.
MediaFile mediaFileFromDB(std::string_view root, const db::MediaFile& row);
// The stored candidate list; none when it can't be read.
std::vector<Candidate> storedCandidates(const std::string& stored);
// The probe record as the API shows it: the stored record without its
// extension; null when it can't be read.
OJson probeReply(const std::string& stored);

// The LIKE patterns of a path search, composed and decomposed: the words of q
// in order with anything between them. None when q holds no word.
std::optional<std::pair<std::string, std::string>> pathPatterns(std::string_view q);

// Fills title, year and episode of a page of files: one query for the films,
// one for the episode links.
core::Status nameMatchedFiles(const core::Context& ctx, db::FileItemQueries q, std::vector<MediaFile>& files);

// Sets recording on the files the DVR recorded: one call for the whole list;
// nothing without a DVR.
core::Status decorateRecordingFiles(const core::Context& ctx, const FileRecordings* recordings,
                                    std::vector<MediaFile>& files);

// The operations' work, for callers besides the routes.
core::Result<MediaFileList> listLibraryFiles(const core::Context& ctx, const LibEnv& env, const ListFilesInput& in);
core::Result<MediaFileDetail> getFile(const core::Context& ctx, const LibEnv& env, int64_t id);

// Matching a file by hand: the TMDB candidates for its name (or for q), and
// the file matched and locked to a chosen title, answered as re-read.
struct CandidateList;  // api/rematch.h
core::Result<CandidateList> searchFileCandidates(const core::Context& ctx, const LibEnv& env, int64_t id,
                                                 const std::string& q, int64_t year);
core::Result<MediaFile> applyFileMatch(const core::Context& ctx, const LibEnv& env, int64_t id, int64_t tmdb_id,
                                       std::optional<int64_t> season, const std::vector<int64_t>& episodes);

void registerFiles(API& api, std::shared_ptr<LibraryDeps> lib);

}  // namespace pellucine::api
