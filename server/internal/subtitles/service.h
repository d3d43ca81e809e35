// Online subtitles: the provider account and language choice in the settings
// table, searches of a media file's subtitles shared by every viewer for a
// day, the download of one search result into the data directory with its
// downloaded_subtitles row, and the listing, reading and deleting of those.
// The provider is reached only through the OpenSubtitles client.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/task_group.h"
#include "db/queries_subtitles.h"
#include "memo/group.h"
#include "opensubtitles/client.h"
#include "settings/store.h"
#include "subtitles/records.h"

namespace pellucine::subtitles {

inline constexpr core::Code kErrNoOnlineProvider{"subtitles: no online provider in this build"};
inline constexpr core::Code kErrNoSuchResult{"subtitles: no such result; search again"};

inline constexpr std::string_view kProvider = "opensubtitles";
inline constexpr std::string_view kUsernameKey = "subtitles.opensubtitles.username";
inline constexpr std::string_view kPasswordKey = "subtitles.opensubtitles.password";
inline constexpr std::string_view kLanguagesKey = "subtitles.languages";
inline constexpr std::string_view kDownloadsKey = "subtitles.downloads";

// How long a finished search serves later callers, and limits of the work.
inline constexpr std::chrono::hours kSearchLife{24};
inline constexpr std::chrono::seconds kSearchTimeout{30};
inline constexpr std::chrono::seconds kDownloadTimeout{60};
inline constexpr size_t kMaxResults = 30;

// The codes of a comma-separated list: lower-cased, trimmed, only those of
// the form "en" or "pt-br", repeats dropped, first order kept.
std::vector<std::string> ParseLanguages(std::string_view text);

class Service {
 public:
  // dir: the data directory's "subtitles-downloaded". provider may be absent.
  // No clock: the system clock (it ages the shared searches).
  Service(db::SubtitleQueries q, std::shared_ptr<const settings::Store> settings,
          std::shared_ptr<opensubtitles::Client> provider, std::string dir, core::Logger log,
          const core::Clock* clock = nullptr);
  // Cancels running searches and downloads and joins their threads.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Hands the stored account to the client; once, at start-up.
  void Load(const core::Context& ctx);
  // Checks a named account with the provider (its error unchanged, nothing
  // stored), then stores it and hands it to the client. An empty name
  // deletes both settings and signs the client out without asking.
  core::Status SetAccount(const core::Context& ctx, std::string_view username, std::string_view password);
  bool Available() const;
  // The configured languages; "en" when none is valid.
  std::vector<std::string> Languages(const core::Context& ctx) const;
  SubtitleStatus Status(const core::Context& ctx) const;
  // Never fails: a failure is the answer's Error. No languages: Languages().
  SubtitleSearch Search(const core::Context& ctx, int64_t media_file_id, std::vector<std::string> languages);
  // One result of a kept search of the file, downloaded once: a stored
  // download whose file exists is returned without asking the provider.
  // user_id 0 or less: none.
  core::Result<db::DownloadedSubtitle> Download(const core::Context& ctx, int64_t media_file_id,
                                                const std::string& result_id, int64_t user_id);
  // The file's downloads, oldest first; none on a failed read (logged).
  std::vector<db::DownloadedSubtitle> List(const core::Context& ctx, int64_t media_file_id);
  core::Result<db::DownloadedSubtitle> Get(const core::Context& ctx, int64_t media_file_id, int64_t id);
  core::Status Delete(const core::Context& ctx, int64_t media_file_id, int64_t id);

 private:
  struct search {
    std::mutex mu;
    std::condition_variable_any cv;
    bool done = false;
    core::TimePoint at{};
    std::vector<opensubtitles::Result> results;
    std::optional<core::Error> err;
  };
  struct fileHash {
    int64_t size = 0;
    int64_t modTime = 0;  // nanoseconds since the epoch
    std::string hash;
  };

  core::Result<std::vector<opensubtitles::Result>> shared(const core::Context& ctx, int64_t media_file_id,
                                                          const std::vector<std::string>& languages);
  core::Result<std::vector<opensubtitles::Result>> query(const core::Context& ctx, int64_t media_file_id,
                                                         const std::vector<std::string>& languages);
  std::string hash(const std::string& path);
  SubtitleQuota quota() const;
  core::Result<db::DownloadedSubtitle> download(const core::Context& ctx, int64_t media_file_id,
                                                const std::string& result_id, int64_t user_id);
  std::optional<opensubtitles::Result> findResult(int64_t media_file_id, const std::string& result_id);

  db::SubtitleQueries q_;
  const std::shared_ptr<const settings::Store> settings_;
  const std::shared_ptr<opensubtitles::Client> provider_;
  const std::string dir_;
  const core::Logger log_;
  const core::Clock& clock_;

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<search>> searches_;
  std::map<std::string, fileHash> hashes_;

  // Declared last: their threads use everything above and are joined first.
  memo::Group downloads_{kDownloadTimeout};
  core::TaskGroup tasks_;
};

}  // namespace pellucine::subtitles
