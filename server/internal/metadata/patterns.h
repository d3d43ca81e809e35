// The package's regular expressions (RE2 syntax), each compiled once.
// RE2 stays behind the package's sources.
#pragma once

namespace re2 {
class RE2;
}

namespace pellucine::metadata::patterns {

const re2::RE2& PartNumber();      // the part number in an episode title
const re2::RE2& TMDBLink();        // a TMDB title page: kind and id
const re2::RE2& TMDBTyped();       // tmdb:123
const re2::RE2& TVDBLink();        // a numeric TheTVDB link
const re2::RE2& TVDBNamedLink();   // a TheTVDB link with a name in it
const re2::RE2& TVDBTyped();       // tvdb:123
const re2::RE2& IMDbID();          // tt1234567
const re2::RE2& CountryTag();      // "(US)" at the end of a title
const re2::RE2& NonWord();         // runs outside a-z, 0-9 and space
const re2::RE2& Apostrophes();     // dropped when comparing
const re2::RE2& DollarS();         // "ke$ha"
const re2::RE2& BareCountry();     // a show title ending in a bare country code
const re2::RE2& ReleaseGroup();    // a lower-case release-group prefix
const re2::RE2& And();             // "and" between words

}  // namespace pellucine::metadata::patterns
