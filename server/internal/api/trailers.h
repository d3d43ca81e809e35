// The trailers a film page offers: the trailer files the scanner linked to
// the film, and its YouTube trailers while the server's YouTube switch is on;
// and the switch itself, stored for the settings page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/record.h"
#include "core/context.h"
#include "core/error.h"
#include "db/queries_media_file.h"

namespace pellucine::settings {
class Store;
}
namespace pellucine::trailers {
class Refresher;
}

namespace pellucine::api {

struct MovieTrailer {
  std::string source{};  // "youtube" or "file"
  std::string name{};
  int64_t fileId = 0;
  int64_t durationMs = 0;
  std::string key{};
  std::string kind{};  // "trailer" or "teaser"
};
void Describe(Record<MovieTrailer>& r);

// The trailer refresher's YouTube switch, as the API reads and turns it.
class TrailerSwitch {
 public:
  virtual ~TrailerSwitch() = default;
  virtual bool YouTube() const = 0;
  // Sets the switch at once and gives its old value.
  virtual bool SwapYouTube(bool on) = 0;
  // Starts the refresher's next pass early; never waits.
  virtual void Wake() = 0;
};

// The switch of a running refresher, which must outlive it.
class RefresherSwitch final : public TrailerSwitch {
 public:
  explicit RefresherSwitch(trailers::Refresher& r) : r_(r) {}
  bool YouTube() const override;
  bool SwapYouTube(bool on) override;
  void Wake() override;

 private:
  trailers::Refresher& r_;
};

// The film's YouTube trailers from its stored list, in stored order; none
// without a refresher or while its switch is off.
std::vector<MovieTrailer> movieTrailers(std::string_view stored, const TrailerSwitch* trailers);
// The film's present trailer files: those beside the film first, named
// "Trailer", then those in a "trailers" folder, named by their file names.
core::Result<std::vector<MovieTrailer>> fileTrailers(const core::Context& ctx, int64_t movie_id,
                                                     db::MediaFileQueries q);
// Stores the switch and applies it, waking the refresher when it turns on;
// 503 "settings are not available" without a settings store.
core::Status saveTrailersYouTube(const core::Context& ctx, bool on, settings::Store* store, TrailerSwitch* trailers);

}  // namespace pellucine::api
