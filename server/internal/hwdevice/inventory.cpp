/*
 * Builds the JSON forms of the adapter inventory and cleans adapter and diagnostic texts. The
 * to_json overloads write members in a fixed order, leave out false, zero or empty optional
 * members and always emit the lists, even when empty. WriteNative checks the namespace, takes this
 * build's listing, which holds no adapters and a fixed error text, and dumps it compactly.
 * CleanText walks the text rune by rune after core::ValidUTF8, so its cut counts characters, not
 * bytes.
 */
#include "hwdevice/inventory.h"

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace pellucine::hwdevice {

namespace {

// The native listing of one adapter namespace.
struct Listing {
  std::vector<Adapter> Adapters;
  std::string Error;  // left out of JSON when empty
};

// This build has no native enumeration of CUDA or DirectX adapters.
Listing NativeAdapters(std::string_view /*ns*/) {
  return Listing{{}, CleanText("native adapter inventory is supported on Windows only", kMaxDetailChars)};
}

// Decodes the rune at s[i] of a valid UTF-8 text; returns its length.
size_t Decode(std::string_view s, size_t i, char32_t& r) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    r = c;
    return 1;
  }
  // The lead byte gives the length: 110xxxxx is 2 bytes, 1110xxxx is 3, anything else 4. Its
  // payload bits are kept and each continuation byte adds six more. For "é", bytes C3 A9: n is 2,
  // r starts as 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  r = c & (0x7F >> n);
  // The bound on i + k keeps the loop from reading past the end of the text.
  for (size_t k = 1; k < n && i + k < s.size(); ++k) r = (r << 6) | (b(i + k) & 0x3F);
  return n;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Adapter& a) {
  j = nlohmann::ordered_json::object();
  j["namespace"] = a.Namespace;
  j["index"] = a.Index;
  j["name"] = a.Name;
  if (a.VendorID != 0) j["vendorId"] = a.VendorID;
}

void to_json(nlohmann::ordered_json& j, const EnumerationDiagnostic& d) {
  j = nlohmann::ordered_json::object();
  j["namespace"] = d.Namespace;
  j["ok"] = d.OK;
  if (!d.Detail.empty()) j["detail"] = d.Detail;
}

void to_json(nlohmann::ordered_json& j, const Inventory& inv) {
  j = nlohmann::ordered_json::object();
  j["supported"] = inv.Supported;
  if (inv.Checking) j["checking"] = true;
  j["adapters"] = nlohmann::ordered_json::array();
  for (const auto& a : inv.Adapters) j["adapters"].push_back(a);
  j["diagnostics"] = nlohmann::ordered_json::array();
  for (const auto& d : inv.Diagnostics) j["diagnostics"].push_back(d);
}

core::Result<std::string> WriteNative(std::string_view ns) {
  if (ns != "cuda" && ns != "directx") return core::Fail(core::kInvalid, "unknown adapter namespace");
  Listing listing = NativeAdapters(ns);
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["adapters"] = nlohmann::ordered_json::array();
  for (const auto& a : listing.Adapters) j["adapters"].push_back(a);
  if (!listing.Error.empty()) j["error"] = listing.Error;
  // Indent -1 gives the compact form; the replace handler makes dump substitute invalid UTF-8
  // instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string CleanText(std::string_view text, size_t max_chars) {
  std::string valid = core::ValidUTF8(text);
  // Split into runes, turning control characters into spaces.
  std::vector<std::string_view> runes;
  std::vector<bool> space;
  std::string_view v = valid;
  for (size_t i = 0; i < v.size();) {
    char32_t r;
    size_t n = Decode(v, i, r);
    // C0 controls, DEL and the C1 range each become a single space and count as white space for
    // trimming.
    bool control = r <= 0x1F || (r >= 0x7F && r <= 0x9F);
    runes.push_back(control ? std::string_view(" ") : v.substr(i, n));
    space.push_back(control || core::IsSpace(r));
    i += n;
  }
  size_t begin = 0, end = runes.size();
  while (begin < end && space[begin]) ++begin;
  while (end > begin && space[end - 1]) --end;
  // The cut comes after trimming and counts runes, so "\xc3\xa9t\xc3\xa9" with max_chars 2 keeps
  // two characters, three bytes.
  if (end - begin > max_chars) end = begin + max_chars;
  std::string out;
  for (size_t i = begin; i < end; ++i) out += runes[i];
  return out;
}

}  // namespace pellucine::hwdevice
