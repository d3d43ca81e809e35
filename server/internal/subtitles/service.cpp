#include "subtitles/service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "core/os_error.h"
#include "core/path.h"
#include "core/text.h"
#include "db/errors.h"

namespace pellucine::subtitles {

namespace {

bool Lower(char c) { return c >= 'a' && c <= 'z'; }

// ^[a-z]{2,3}(-[a-z]{2})?$
bool IsLanguageCode(std::string_view s) {
  // For example, "en", "eng" and "pt-br" pass, while "e", "english", "pt-", "pt-bra" and "EN"
  // fail. With no dash, base is the whole string.
  size_t dash = s.find('-');
  std::string_view base = s.substr(0, dash);
  if (base.size() < 2 || base.size() > 3 || !std::all_of(base.begin(), base.end(), Lower)) return false;
  if (dash == std::string_view::npos) return true;
  std::string_view region = s.substr(dash + 1);
  return region.size() == 2 && std::all_of(region.begin(), region.end(), Lower);
}

// Every character but letters, digits and "-" becomes "_", so a file name
// made from it stays inside its folder.
std::string SafeLanguage(std::string_view language) {
  // For example, "../en" becomes "___en".
  std::string out(language);
  for (char& c : out) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) c = '_';
  }
  return out;
}

// Any stat failure, not only a missing file, counts as absent.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The base name without its extension.
std::string Stem(std::string_view path) {
  std::string_view base = core::BaseName(path);
  // rfind removes only the last extension: "Show.S01E02.mkv" gives "Show.S01E02", and a name
  // without a dot is kept whole.
  size_t dot = base.rfind('.');
  return std::string(dot == std::string_view::npos ? base : base.substr(0, dot));
}

// Writes bytes to path through a temporary file beside it.
core::Status WriteFileAtomic(const std::string& dir, const std::string& name, const std::string& bytes) {
  // The temporary is a hidden file in the same folder, so the rename stays on one filesystem and
  // replaces any existing file in one step; readers never see a partly written subtitle.
  std::string tmp = core::JoinPath(dir, "." + name + ".tmp");
  std::string path = core::JoinPath(dir, name);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return core::Fail(core::PathError("open", tmp, errno));
  size_t off = 0;
  while (off < bytes.size()) {
    // write may take only part of the buffer, so the loop continues from off, and EINTR retries
    // the same call.
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close and unlink can overwrite it.
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return core::Fail(core::PathError("write", tmp, err));
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return core::Fail(core::PathError("close", tmp, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return core::Fail(core::PathError("rename", tmp, err));
  }
  return {};
}

}  // namespace

std::vector<std::string> ParseLanguages(std::string_view text) {
  std::vector<std::string> out;
  // Lowercasing first lets "EN" and "pt-BR" pass IsLanguageCode.
  std::string lower = core::AsciiLower(text);
  std::string_view rest = lower;
  while (true) {
    size_t comma = rest.find(',');
    std::string code(core::Trim(rest.substr(0, comma)));
    // Invalid codes and repeats are skipped and first-seen order is kept: " EN, pt-BR ,xx1, en"
    // gives en, pt-br, and empty text gives nothing.
    if (IsLanguageCode(code) && std::find(out.begin(), out.end(), code) == out.end()) out.push_back(std::move(code));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// A null clock means the system clock is used.
Service::Service(db::SubtitleQueries q, std::shared_ptr<const settings::Store> settings,
                 std::shared_ptr<opensubtitles::Client> provider, std::string dir, core::Logger log,
                 const core::Clock* clock)
    : q_(q),
      settings_(std::move(settings)),
      provider_(std::move(provider)),
      dir_(std::move(dir)),
      log_(std::move(log)),
      clock_(clock ? *clock : core::SystemClock::Instance()) {}

// Background searches capture this, so they are stopped and awaited before the members they use
// are destroyed.
Service::~Service() {
  tasks_.Stop();
  tasks_.WaitAll();
}

void Service::Load(const core::Context& ctx) {
  // A read failure counts as no credentials, and without a provider nothing is handed on.
  std::string user = settings_->Get(ctx, std::string(kUsernameKey), "").value_or("");
  std::string pass = settings_->Get(ctx, std::string(kPasswordKey), "").value_or("");
  if (provider_) provider_->SetCredentials(user, pass);
}

core::Status Service::SetAccount(const core::Context& ctx, std::string_view username, std::string_view password) {
  std::string user(core::Trim(username));
  // An empty username signs out: the password is cleared too and nothing is verified.
  std::string pass = user.empty() ? std::string() : std::string(password);
  if (!user.empty()) {
    if (!provider_) return core::Fail(opensubtitles::kErrProviderNoKey);
    // Credentials are verified before anything is stored, so rejected ones leave the stored
    // account unchanged.
    TRY(provider_->Verify(ctx, user, pass));
  }
  // Both keys are written in one transaction, and empty values delete their rows.
  TRY(settings_->SetMany(ctx, {{std::string(kUsernameKey), user}, {std::string(kPasswordKey), pass}}));
  if (provider_) provider_->SetCredentials(user, pass);
  return {};
}

bool Service::Available() const { return opensubtitles::Configured(provider_.get()); }

std::vector<std::string> Service::Languages(const core::Context& ctx) const {
  auto langs = ParseLanguages(settings_->Get(ctx, std::string(kLanguagesKey), "").value_or(""));
  // With nothing valid stored, searches default to English.
  if (langs.empty()) langs.push_back("en");
  return langs;
}

SubtitleStatus Service::Status(const core::Context& ctx) const {
  SubtitleStatus s;
  s.Available = Available();
  if (provider_) s.Username = provider_->Username();
  s.Languages = Languages(ctx);
  s.Downloads = settings_->Get(ctx, std::string(kDownloadsKey), "").value_or("") == "admins" ? "admins" : "everyone";
  // The provider is asked for the account status only when signed in, and a failure fills Error
  // instead of failing the whole status.
  if (s.Available && !s.Username.empty()) {
    auto account = provider_->Status(ctx);
    if (account) {
      s.Account = *account;
    } else {
      s.Error = account.error().message();
    }
  }
  return s;
}

SubtitleQuota Service::quota() const {
  SubtitleQuota q;
  if (!provider_) return q;
  q.SignedIn = !provider_->Username().empty();
  // When Cached() gives nothing, Remaining and ResetAt stay at -1 and zero.
  if (auto account = provider_->Cached()) {
    q.Remaining = account->RemainingDownload;
    q.ResetAt = account->ResetAt;
  }
  return q;
}

SubtitleSearch Service::Search(const core::Context& ctx, int64_t media_file_id, std::vector<std::string> languages) {
  if (languages.empty()) languages = Languages(ctx);
  SubtitleSearch out;
  out.Available = Available();
  out.Attribution = "Subtitles provided by " + std::string(opensubtitles::kWebDomain);
  out.Languages = languages;
  out.Quota = quota();
  // Without a provider, the answer carries attribution, languages and quota but no results and no
  // error.
  if (!out.Available) return out;
  auto results = shared(ctx, media_file_id, languages);
  if (!results) {
    out.Error = results.error().message();
    return out;
  }
  std::map<std::string, std::string> tracks;
  // Maps provider file ids already downloaded for this file to their track ids; a listing failure
  // just leaves the results without track ids.
  for (const auto& row : q_.ListDownloadedSubtitles(ctx, media_file_id).value_or(std::vector<db::DownloadedSubtitle>{})) {
    if (row.Provider == kProvider) tracks[row.ProviderFileID] = "d" + std::to_string(row.ID);
  }
  for (const auto& r : *results) {
    OnlineSubtitle s;
    s.ID = std::to_string(r.FileID);
    s.Language = r.Language;
    s.Release = r.Release;
    s.HashMatch = r.HashMatch;
    s.HearingImpaired = r.HearingImpaired;
    s.Forced = r.ForeignPartsOnly;
    s.Trusted = r.Trusted;
    s.AITranslated = r.AITranslated;
    s.Downloads = r.Downloads;
    if (auto it = tracks.find(s.ID); it != tracks.end()) s.TrackID = it->second;
    out.Results.push_back(std::move(s));
  }
  out.Quota = quota();  // a search may have signed in
  return out;
}

core::Result<std::vector<opensubtitles::Result>> Service::shared(const core::Context& ctx, int64_t media_file_id,
                                                                 const std::vector<std::string>& languages) {
  // File 42 with en and pt-br gives "42|en,pt-br". List order is part of the key, so pt-br,en is a
  // separate search.
  const std::string key = std::to_string(media_file_id) + "|" + core::Join(languages, ",");
  std::shared_ptr<search> s;
  bool fresh = false;
  {
    std::lock_guard lock(mu_);
    const core::TimePoint now = clock_.Now();
    // A running search is always joined; a finished one is reused unless it failed or finished
    // more than kSearchLife ago.
    auto stale = [&](search& x) {
      std::lock_guard xl(x.mu);
      return x.done && (x.err || now - x.at > kSearchLife);
    };
    if (auto it = searches_.find(key); it != searches_.end() && !stale(*it->second)) s = it->second;
    if (!s) {
      // Starting a new search also drops finished entries older than kSearchLife. A recent failed
      // entry is not pruned here but is replaced when its key is searched again.
      std::erase_if(searches_, [&](const auto& kv) {
        std::lock_guard xl(kv.second->mu);
        return kv.second->done && now - kv.second->at > kSearchLife;
      });
      s = std::make_shared<search>();
      searches_[key] = s;
      fresh = true;
    }
  }
  // The task holds s by shared_ptr, so its result still lands after the map entry is pruned or
  // replaced.
  if (fresh) {
    // The search runs on for later callers when this one leaves early.
    tasks_.Start("subtitle search", [this, s, media_file_id, languages](const core::Context& life) {
      // The query runs under the task's context, not the caller's, with its own kSearchTimeout.
      auto [qctx, cancel] = core::Context::WithTimeout(life, kSearchTimeout);
      auto r = query(qctx, media_file_id, languages);
      cancel();
      {
        std::lock_guard xl(s->mu);
        if (r) {
          s->results = std::move(*r);
        } else {
          s->err = r.error();
        }
        // at is stamped when the search ends, so kSearchLife counts from completion.
        s->at = clock_.Now();
        s->done = true;
      }
      s->cv.notify_all();
    });
  }
  // Locks are always taken mu_ before a search's mu, as in stale, erase_if and findResult; waiting
  // here holds only s->mu.
  std::unique_lock lock(s->mu);
  s->cv.wait(lock, ctx.StopToken(), [&] { return s->done; });
  // done is still false only when the caller's stop was requested, and the search carries on for
  // others.
  if (!s->done) return std::unexpected(ctx.Err().value_or(core::Error(core::kCanceled)));
  if (s->err) return std::unexpected(*s->err);
  return s->results;
}

core::Result<std::vector<opensubtitles::Result>> Service::query(const core::Context& ctx, int64_t media_file_id,
                                                                const std::vector<std::string>& languages) {
  auto target = TRY(q_.GetFileSubtitleTarget(ctx, media_file_id));
  opensubtitles::SearchQuery sq;
  // The query uses a show's TMDB id with season and episode (0 when unknown), or else a movie's
  // TMDB and IMDb ids, or else the file name without extension as free text. The file hash is sent
  // in every case and is empty when it cannot be made.
  if (target.ShowTmdbID) {
    sq.ParentTMDBID = *target.ShowTmdbID;
    sq.Season = target.SeasonNumber.value_or(0);
    sq.Episode = target.EpisodeNumber.value_or(0);
  } else if (target.MovieTmdbID) {
    sq.TMDBID = *target.MovieTmdbID;
    sq.IMDbID = target.MovieImdbID.value_or("");
  } else {
    sq.Query = Stem(target.Path);
  }
  sq.MovieHash = hash(target.Path);
  sq.Languages = languages;
  auto results = TRY(provider_->Search(ctx, sq));
  if (results.size() > kMaxResults) results.resize(kMaxResults);
  return results;
}

std::string Service::hash(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  const int64_t size = st.st_size;
  // Modification time in nanoseconds: 1 s and 5 ns give 1000000005. Together with size, it decides
  // whether a cached hash still applies.
  const int64_t mod = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard lock(mu_);
    if (auto it = hashes_.find(path); it != hashes_.end() && it->second.size == size && it->second.modTime == mod) {
      return it->second.hash;
    }
  }
  // Hashing runs outside mu_, so a slow file does not hold up other searches and lookups.
  auto h = opensubtitles::Hash(path);
  if (!h) {
    log_.Warn("subtitle hash", {{"path", path}, {"err", h.error()}});
    return "";
  }
  std::lock_guard lock(mu_);
  hashes_[path] = fileHash{size, mod, *h};
  return *h;
}

std::optional<opensubtitles::Result> Service::findResult(int64_t media_file_id, const std::string& result_id) {
  // The trailing "|" keeps file 4 from matching the searches of file 42; a search with any
  // language list for that file may supply the result.
  const std::string prefix = std::to_string(media_file_id) + "|";
  std::lock_guard lock(mu_);
  for (const auto& [key, s] : searches_) {
    if (!key.starts_with(prefix)) continue;
    std::lock_guard xl(s->mu);
    // Running searches have no results yet and are skipped.
    if (!s->done) continue;
    for (const auto& r : s->results) {
      if (std::to_string(r.FileID) == result_id) return r;
    }
  }
  return std::nullopt;
}

core::Result<db::DownloadedSubtitle> Service::Download(const core::Context& ctx, int64_t media_file_id,
                                                       const std::string& result_id, int64_t user_id) {
  if (!Available()) return core::Fail(kErrNoOnlineProvider);
  // Calls for the same file and result id share one key, for example "42|123".
  const std::string key = std::to_string(media_file_id) + "|" + result_id;
  return memo::Do<db::DownloadedSubtitle>(
      ctx, downloads_, key, [this, media_file_id, result_id, user_id](const core::Context& fctx) {
        return download(fctx, media_file_id, result_id, user_id);
      });
}

core::Result<db::DownloadedSubtitle> Service::download(const core::Context& ctx, int64_t media_file_id,
                                                       const std::string& result_id, int64_t user_id) {
  const std::string provider(kProvider);
  auto stored = q_.GetDownloadedSubtitleByProviderFile(ctx, media_file_id, provider, result_id);
  if (stored) {
    // A recorded download whose file still exists is returned without contacting the provider.
    if (FileExists(stored->Path)) return stored;
    (void)q_.DeleteDownloadedSubtitle(ctx, stored->ID, media_file_id);  // its file was removed by hand
  } else if (!stored.error().Is(db::kErrNoRows)) {
    return stored;
  }
  auto result = findResult(media_file_id, result_id);
  // The result must come from a finished search of this file that is still in the cache.
  if (!result) return core::Fail(kErrNoSuchResult);
  auto file = TRY(provider_->Download(ctx, result->FileID));

  const std::string folder = core::JoinPath(dir_, std::to_string(media_file_id));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return core::Fail("create " + folder + ": " + ec.message());
  ::chmod(folder.c_str(), 0755);
  // Result 123 in pt-br becomes <kProvider>-123.pt-br.srt, and SafeLanguage keeps the language
  // from adding path separators.
  const std::string name = fmt::format("{}-{}.{}.srt", kProvider, result->FileID, SafeLanguage(result->Language));
  TRY(WriteFileAtomic(folder, name, file.Bytes));

  db::InsertDownloadedSubtitleParams p;
  p.MediaFileID = media_file_id;
  p.Provider = provider;
  p.ProviderFileID = result_id;
  p.Language = result->Language;
  p.Release = result->Release;
  p.HearingImpaired = result->HearingImpaired ? 1 : 0;
  p.Forced = result->ForeignPartsOnly ? 1 : 0;
  p.HashMatch = result->HashMatch ? 1 : 0;
  p.Path = core::JoinPath(folder, name);
  // A user id of 0 or less leaves DownloadedBy unset.
  if (user_id > 0) p.DownloadedBy = user_id;
  auto row = q_.InsertDownloadedSubtitle(ctx, p);
  // An insert that returns no row is answered with the row already stored for this file and result
  // id.
  if (!row && row.error().Is(db::kErrNoRows)) {
    return q_.GetDownloadedSubtitleByProviderFile(ctx, media_file_id, provider, result_id);
  }
  return row;
}

std::vector<db::DownloadedSubtitle> Service::List(const core::Context& ctx, int64_t media_file_id) {
  auto rows = q_.ListDownloadedSubtitles(ctx, media_file_id);
  // A listing failure is logged and reads as no downloads.
  if (!rows) {
    log_.Warn("downloaded subtitles", {{"file", media_file_id}, {"err", rows.error()}});
    return {};
  }
  return std::move(*rows);
}

core::Result<db::DownloadedSubtitle> Service::Get(const core::Context& ctx, int64_t media_file_id, int64_t id) {
  // The lookup is scoped by both the row id and the media file id.
  return q_.GetDownloadedSubtitle(ctx, id, media_file_id);
}

core::Status Service::Delete(const core::Context& ctx, int64_t media_file_id, int64_t id) {
  auto row = TRY(Get(ctx, media_file_id, id));
  // The database row is removed first, then the file.
  TRY(q_.DeleteDownloadedSubtitle(ctx, row.ID, media_file_id));
  ::unlink(row.Path.c_str());
  return {};
}

}  // namespace pellucine::subtitles
