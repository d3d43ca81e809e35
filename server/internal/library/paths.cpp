/*
 * Decides whether a path lies at or below a folder, picks the longest root that holds a path, and
 * builds the sorted key range of a folder's stored paths. Below first runs a plain byte-prefix
 * test. Only when that fails and either side has non-ASCII bytes does it retry on the NFC forms
 * from ICU. RootOf calls Below once for each root.
 */
#include "library/paths.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include "core/path.h"

namespace pellucine::library {

namespace {

// Any byte with the high bit set counts as non-ASCII; empty text counts as ASCII.
bool IsASCII(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool IsValidUTF8(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    // U8_NEXT moves i past one code point and sets c negative on a malformed or truncated
    // sequence.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string Normalize(std::string_view text, bool compose) {
  // ASCII text already is in every normalisation form, and only valid UTF-8 is handed to ICU; both
  // short-cuts, like any ICU failure below, return the text unchanged.
  if (IsASCII(text) || !IsValidUTF8(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm =
      compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  norm->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                      nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

// The plain test: no cleaning, no normalisation.
std::pair<std::string, bool> below(std::string_view folder, std::string_view path) {
  if (path == folder) return {"", true};
  std::string prefix(folder);
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  // The added slash stops "/a/b" from holding "/a/bc/d"; a trailing slash on the folder is dropped
  // first so it isn't doubled.
  prefix += '/';
  // The strict size check needs a non-empty rest, so "/a/b/" is not below "/a/b".
  if (prefix.size() < path.size() && path.starts_with(prefix))
    return {std::string(path.substr(prefix.size())), true};
  return {"", false};
}

}  // namespace

std::string NFC(std::string_view text) { return Normalize(text, true); }
std::string NFD(std::string_view text) { return Normalize(text, false); }

std::pair<std::string, bool> Below(std::string_view folder, std::string_view path) {
  if (auto r = below(folder, path); r.second) return r;
  // Two ASCII strings are their own NFC forms, so a second test couldn't change the answer.
  if (IsASCII(folder) && IsASCII(path)) return {"", false};
  std::string f = NFC(folder), p = NFC(path);
  // The relative path comes from the normalised path, not the caller's spelling.
  return below(f, p);
}

std::string RootOf(const std::vector<std::string>& roots, std::string_view path) {
  if (roots.empty()) return "";
  const std::string* best = nullptr;
  for (const auto& root : roots) {
    if (!Below(root, path).second) continue;
    // Only a strictly longer root replaces the current best, so of two equally long roots the
    // earlier is kept.
    if (best == nullptr || root.size() > best->size()) best = &root;
  }
  return best ? *best : roots.front();
}

std::pair<std::string, std::string> Range(std::string_view folder) {
  std::string base = core::CleanPath(folder);
  if (base == "/") return {"/", "0"};
  if (!base.empty() && base.back() == '/') base.pop_back();
  // "0" is the byte right after "/", so every string starting with base + "/" sorts at or above
  // the lower bound and below base + "0". For example "/m" gives ["/m/", "/m0"), which holds
  // "/m/a" but not "/m" or "/m.x"; the root "/" gives ["/", "0").
  return {base + "/", base + "0"};
}

}  // namespace pellucine::library
