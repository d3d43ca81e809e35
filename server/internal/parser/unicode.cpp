/*
 * UTF-8 helpers for the name parser decode by hand and call ICU only for normalisation, case
 * mapping and character classes. The walkers step through text with DecodeRune, which accepts only
 * well-formed sequences. Ill-formed bytes are handled one byte at a time: depending on the helper
 * they become U+FFFD, are copied through, or are dropped. ASCII-only input takes fast paths that
 * skip ICU.
 */
#include "parser/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/text.h"

namespace pellucine::parser::text {
namespace {

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0
// when the byte there does not start one (overlong forms, surrogates and
// values above U+10FFFF are ill-formed).
size_t DecodeRune(std::string_view s, size_t i, UChar32* cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // Callers keep i below s.size(), so n is at least 1 and b(i) is in range.
  const size_t n = s.size() - i;
  const unsigned char c0 = b(i);
  if (c0 < 0x80) {
    *cp = c0;
    return 1;
  }
  auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < s.size() && b(k) >= lo && b(k) <= hi;
  };
  // C0 and C1 could only encode values below 0x80, which would be overlong, so two-byte leads
  // start at C2. Example: C3 A9 gives (0x03<<6)|0x29 = 0xE9.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (n < 2 || !cont(i + 1)) return 0;
    *cp = ((c0 & 0x1F) << 6) | (b(i + 1) & 0x3F);
    return 2;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    // After E0 the second byte must be A0 or above, which rules out overlong forms. After ED it
    // must be 9F or below, which keeps out the surrogates D800 to DFFF.
    unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
    if (n < 3 || !cont(i + 1, lo, hi) || !cont(i + 2)) return 0;
    *cp = ((c0 & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    // After F0 the second byte must be 90 or above, which excludes overlongs. After F4 it must be
    // 8F or below, so the value stays at or below 10FFFF. Leads F5 and above fall through to 0.
    unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (n < 4 || !cont(i + 1, lo, hi) || !cont(i + 2) || !cont(i + 3)) return 0;
    *cp = ((c0 & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
          (b(i + 3) & 0x3F);
    return 4;
  }
  return 0;
}

void AppendRune(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, U8_MAX_LENGTH, c, error);
  // U8_APPEND flags a value it cannot encode, such as a surrogate, and such a value appends
  // nothing.
  if (!error) out.append(buf, static_cast<size_t>(len));
}

bool IsASCII(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Applies f to every code point; invalid bytes read as U+FFFD.
template <class F>
std::string MapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    UChar32 c;
    size_t len = DecodeRune(s, i, &c);
    // Each ill-formed byte becomes one U+FFFD and the walk resumes at the next byte, so the result
    // is always well-formed.
    if (len == 0) {
      c = 0xFFFD;
      len = 1;
    }
    AppendRune(out, f(c));
    i += len;
  }
  return out;
}

}  // namespace

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    UChar32 c;
    size_t len = DecodeRune(s, i, &c);
    // Stops at the first ill-formed byte; empty text counts as valid.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string RepairUTF8(std::string_view s) {
  std::string out;
  // Each replaced byte grows from one byte to three; the extra eight only absorbs the first few of
  // those.
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    UChar32 c;
    size_t len = DecodeRune(s, i, &c);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      // Well-formed sequences are copied as raw bytes rather than decoded and re-encoded.
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string NFC(std::string_view s) {
  // ASCII text is already in NFC, so it is returned without touching ICU.
  if (IsASCII(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // If ICU cannot supply the normaliser, or normalising fails later, the input comes back
  // unchanged rather than as an error.
  if (U_FAILURE(status)) return std::string(s);
  icu::StringPiece piece(s.data(), static_cast<int32_t>(s.size()));
  // The quick check avoids building a second string for text that is already composed.
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(s);
  // ICU calls return at once when status already holds a failure, so a failed check must not leak
  // into normalizeUTF8.
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

std::string ToLower(std::string_view s) {
  if (IsASCII(s)) return core::AsciiLower(s);
  // Non-ASCII text is mapped code point by code point with the simple mappings. A character's byte
  // length can change, but each input code point, or each stray byte, gives exactly one output
  // code point.
  return MapRunes(s, [](UChar32 c) { return u_tolower(c); });
}

std::string ToUpper(std::string_view s) {
  if (IsASCII(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return MapRunes(s, [](UChar32 c) { return u_toupper(c); });
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    UChar32 ca, cb;
    size_t la = DecodeRune(a, i, &ca), lb = DecodeRune(b, j, &cb);
    // An ill-formed byte compares as U+FFFD, so any two stray bytes at the same position count as
    // equal.
    if (la == 0) ca = 0xFFFD, la = 1;
    if (lb == 0) cb = 0xFFFD, lb = 1;
    // Equal code points skip the ICU call; otherwise both are folded, so A and a match.
    if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT))
      return false;
    i += la;
    j += lb;
  }
  // Both texts must be used up. For a and ab, the loop stops with j short of the end of b, so they
  // are unequal.
  return i == a.size() && j == b.size();
}

std::string CollapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (size_t i = 0; i < s.size();) {
    UChar32 c;
    size_t len = DecodeRune(s, i, &c);
    // A space only raises pending once something has been written, which drops leading runs, and a
    // trailing run is never flushed. Example: two spaces, a, space, tab, space, b, space gives a
    // b. An ill-formed byte is copied as it is, not repaired.
    if (len != 0 && core::IsSpace(static_cast<char32_t>(c))) {
      pending = !out.empty();
    } else {
      if (len == 0) len = 1;
      if (pending) out.push_back(' ');
      pending = false;
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string Squash(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    UChar32 c;
    size_t len = DecodeRune(s, i, &c);
    // Ill-formed bytes are dropped entirely here, not replaced.
    if (len == 0) {
      ++i;
      continue;
    }
    i += len;
    // ASCII letters and digits are kept lower-cased and all other ASCII is dropped: The.Matrix
    // (1999) becomes thematrix1999.
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(static_cast<char>(c));
      continue;
    }
    // Beyond ASCII, any code point ICU calls alphabetic or a decimal digit is kept, lower-cased.
    if (u_isalpha(c) || u_isdigit(c)) AppendRune(out, u_tolower(c));
  }
  return out;
}

std::string ReplaceAll(std::string_view s, char from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Compares raw bytes, not code points.
    if (c == from) out.append(to);
    else out.push_back(c);
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      // There is always at least one part: empty text gives one empty part, and a//b gives a, an
      // empty part and b. The views point into s, which must outlive them.
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string Join(const std::vector<std::string_view>& parts, size_t count, std::string_view sep) {
  std::string out;
  // Only the first count parts are joined, fewer if parts is shorter; a count of 0 gives empty
  // text.
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace pellucine::parser::text
