// Decides from names alone what a library file is: a video or not, left out
// of scans or not, a trailer extra of which folder, and for library content a
// guess of title, year, season, episodes, air date, ids and release tags.
//
// Pure text work: no I/O, no state beyond tables built once; every function
// may be called from any number of threads. Paths are library-relative and use
// "/". Names that are not valid UTF-8 never fail: for reading titles each
// invalid byte counts as U+FFFD, while folder paths handed back keep the bytes
// as given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "parser/guess.h"

namespace pellucine::parser {

// The path's extension (lower-cased) is a video extension.
bool IsVideo(std::string_view path);
// Scans leave out a folder of this name.
bool IgnoreDir(std::string_view name);
// The name is "trailers" under case folding.
bool TrailersDir(std::string_view name);
// The file name reads as hidden, as a sample or as a trailer.
bool IgnoreFile(std::string_view name);
// Scans leave out a file of this name (hidden or sample; trailers are kept).
bool SkipFile(std::string_view name);
// Scans leave out everything under this library-relative folder.
bool SkipDir(std::string_view rel_folder);

struct Extra {
  std::string Kind;    // "trailer"
  std::string Folder;  // the library-relative folder it belongs to; empty at the root
  std::string Title;   // from a "<title> - trailer" name; often empty
  bool operator==(const Extra&) const = default;
};
// Whether a library-relative file path is an extra, and of which folder.
std::optional<Extra> ParseExtra(std::string_view rel_path);

// Reads a path in a movie library; the kind is always movie. The clock gives
// the current year, beyond which (plus one) a number is no release year.
Guess ParseMovie(std::string_view rel_path,
                 const core::Clock& clock = core::SystemClock::Instance());
// Reads a path in a TV library; the kind is episode or unknown.
Guess ParseEpisode(std::string_view rel_path,
                   const core::Clock& clock = core::SystemClock::Instance());
// The library-relative folder whose name carries the file's title, or empty.
// library_type is the library's type text ("movie" or "tv").
std::string MatchFolder(std::string_view library_type, std::string_view rel_path);
}  // namespace pellucine::parser
