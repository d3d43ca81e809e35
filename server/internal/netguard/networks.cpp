/*
 * Parses IP addresses and CIDR ranges through inet_pton, masks and matches ranges, and turns
 * configured network lists into vectors of ranges. ParseAddr splits off an IPv6 zone and picks the
 * family by whether a colon is present; ParsePrefix adds a strict decimal length on top of it.
 * Parse expands the words "any" and "local" and turns bare addresses into single-host ranges,
 * while ParseRules sorts "!" entries into an excluded list before parsing both lists. Classify
 * unmaps IPv4-mapped clients and then tests them against the tailnet table before the local one.
 */
#include "netguard/networks.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "core/text.h"

namespace pellucine::netguard {

namespace {

// Used only on range literals written in this file; the result is masked so table entries compare
// equal to ranges that Parse produces.
Prefix MustPrefix(std::string_view text) { return ParsePrefix(text)->Masked(); }

// Shared error for an entry that neither ParsePrefix nor ParseAddr accepts; core::Quote wraps the
// entry, and the tests show a quote inside it coming out escaped.
core::Error NotAnAddress(std::string_view entry) {
  return core::Error(core::kInvalid, core::Quote(entry) + " is not an address or CIDR range");
}

}  // namespace

Addr Addr::V4(const std::array<uint8_t, 4>& bytes) {
  Addr a;
  a.family_ = Family::kV4;
  std::copy(bytes.begin(), bytes.end(), a.bytes_.begin());
  return a;
}

Addr Addr::V6(const std::array<uint8_t, 16>& bytes, std::string zone) {
  Addr a;
  a.family_ = Family::kV6;
  a.bytes_ = bytes;
  a.zone_ = std::move(zone);
  return a;
}

// Checks for the ::ffff:0:0/96 layout: ten zero bytes, then two 0xff bytes, with the IPv4 address
// in bytes 12 to 15.
bool Addr::Is4In6() const {
  if (!Is6()) return false;
  for (int i = 0; i < 10; ++i) {
    if (bytes_[i] != 0) return false;
  }
  return bytes_[10] == 0xff && bytes_[11] == 0xff;
}

int Addr::BitLen() const {
  switch (family_) {
    case Family::kV4: return 32;
    case Family::kV6: return 128;
    default: return 0;
  }
}

// Copies only BitLen()/8 bytes: 4, 16, or none for the invalid address, so Masked loops over
// exactly the bytes the family uses.
std::vector<uint8_t> Addr::Bytes() const {
  return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + BitLen() / 8);
}

// Rebuilding through V4 leaves the zone behind; an address that is not mapped keeps its zone.
Addr Addr::Unmap() const {
  if (!Is4In6()) return *this;
  return V4({bytes_[12], bytes_[13], bytes_[14], bytes_[15]});
}

Addr Addr::WithoutZone() const {
  Addr a = *this;
  a.zone_.clear();
  return a;
}

std::string Addr::String() const {
  // The buffer is sized for the longer IPv6 text, so it also fits any IPv4 form.
  char buf[INET6_ADDRSTRLEN] = {};
  switch (family_) {
    case Family::kV4:
      inet_ntop(AF_INET, bytes_.data(), buf, sizeof buf);
      return buf;
    case Family::kV6: {
      inet_ntop(AF_INET6, bytes_.data(), buf, sizeof buf);
      std::string s = buf;
      if (!zone_.empty()) s += "%" + zone_;
      return s;
    }
    default: return "invalid IP";
  }
}

std::optional<Addr> ParseAddr(std::string_view text) {
  std::string_view zone;
  // The zone is split off at the first '%' before the family is chosen, so "fe80::1%eth0" gives
  // zone "eth0" and "fe80::1%" is refused for its empty zone.
  if (size_t pct = text.find('%'); pct != std::string_view::npos) {
    zone = text.substr(pct + 1);
    text = text.substr(0, pct);
    if (zone.empty()) return std::nullopt;
  }
  // inet_pton wants a terminated string and refuses embedded NULs by stopping early.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string s(text);
  // A colon marks IPv6; anything else, including a name such as "example.com", is tried as IPv4
  // and refused by inet_pton.
  if (s.find(':') == std::string::npos) {
    if (!zone.empty()) return std::nullopt;  // only IPv6 addresses have zones
    std::array<uint8_t, 4> b{};
    if (inet_pton(AF_INET, s.c_str(), b.data()) != 1) return std::nullopt;
    return Addr::V4(b);
  }
  std::array<uint8_t, 16> b{};
  if (inet_pton(AF_INET6, s.c_str(), b.data()) != 1) return std::nullopt;
  return Addr::V6(b, std::string(zone));
}

std::optional<Prefix> ParsePrefix(std::string_view text) {
  // The split is at the last slash; the left part goes through ParseAddr, and a zoned address is
  // refused because a range has no zone.
  size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto addr = ParseAddr(text.substr(0, slash));
  if (!addr || !addr->Zone().empty()) return std::nullopt;
  std::string_view bits_text = text.substr(slash + 1);
  // One to three digits with no leading zero except "0" itself, so "08", "" and "-1" fail here; a
  // value such as 129 passes this check and fails at the BitLen comparison below.
  if (bits_text.empty() || bits_text.size() > 3) return std::nullopt;
  if (bits_text.size() > 1 && bits_text[0] == '0') return std::nullopt;
  int bits = 0;
  for (char c : bits_text) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits > addr->BitLen()) return std::nullopt;
  return Prefix(*addr, bits);
}

Prefix Prefix::Masked() const {
  if (!IsValid()) return *this;
  std::vector<uint8_t> b = addr_.Bytes();
  for (size_t i = 0; i < b.size(); ++i) {
    // Each byte keeps its first keep bits, keep being the prefix bits left for that byte, clamped
    // to 0..8. For /12: byte 0 keeps 8 (0xFF00>>8 = 0xFF), byte 1 keeps 4 (0xFF00>>4 = 0x0FF0, low
    // byte 0xF0), and later bytes keep 0 (0x00).
    int keep = std::clamp(bits_ - static_cast<int>(i) * 8, 0, 8);
    b[i] &= static_cast<uint8_t>(0xFF00 >> keep);
  }
  if (addr_.Is4()) return Prefix(Addr::V4({b[0], b[1], b[2], b[3]}), bits_);
  std::array<uint8_t, 16> v6{};
  std::copy(b.begin(), b.end(), v6.begin());
  return Prefix(Addr::V6(v6), bits_);
}

bool Prefix::Contains(const Addr& a) const {
  if (!IsValid() || !a.IsValid() || !a.Zone().empty()) return false;
  // Only the family is compared, so an IPv4-mapped IPv6 address never matches an IPv4 range;
  // Classify unmaps clients before calling.
  if (a.Is4() != addr_.Is4()) return false;
  return Prefix(a, bits_).Masked().addr() == Masked().addr();
}

std::string Prefix::String() const {
  if (!IsValid()) return "invalid Prefix";
  return addr_.String() + "/" + std::to_string(bits_);
}

const std::vector<Prefix>& LocalRanges() {
  // Built once, on the first call, as a function-local static; this order is the order in which
  // "local" expands in Parse.
  static const std::vector<Prefix> ranges = {
      MustPrefix("127.0.0.0/8"),   MustPrefix("10.0.0.0/8"),     MustPrefix("172.16.0.0/12"),
      MustPrefix("192.168.0.0/16"), MustPrefix("169.254.0.0/16"), MustPrefix("100.64.0.0/10"),
      MustPrefix("::1/128"),        MustPrefix("fc00::/7"),       MustPrefix("fe80::/10"),
  };
  return ranges;
}

const std::vector<Prefix>& TailnetRanges() {
  static const std::vector<Prefix> ranges = {MustPrefix("100.64.0.0/10"), MustPrefix("fd7a:115c:a1e0::/48")};
  return ranges;
}

std::string Classify(const Addr& addr) {
  if (!addr.IsValid()) return "remote";
  Addr a = addr.Unmap();
  auto in = [&](const std::vector<Prefix>& table) {
    return std::any_of(table.begin(), table.end(), [&](const Prefix& p) { return p.Contains(a); });
  };
  if (in(TailnetRanges())) return "tailnet";
  if (in(LocalRanges())) return "local";
  return "remote";
}

// Splits on every comma without trimming: "a,,b" gives "a", "", "b" and "," gives two empty
// strings. Blank text is checked first so it yields nothing rather than one blank entry.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> out;
  if (core::TrimSpace(text).empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

core::Result<std::vector<Prefix>> Parse(const std::vector<std::string>& entries) {
  // Ranges are appended in entry order and duplicates are kept.
  std::vector<Prefix> out;
  for (const std::string& entry : entries) {
    std::string_view trimmed = core::TrimSpace(entry);
    if (trimmed.starts_with('!')) {
      return core::Fail(core::kInvalid, core::Quote(trimmed) + ": exclusions are not allowed here");
    }
    // The lowered text only matches the keywords; the range and address branches parse the trimmed
    // text.
    std::string lower = core::AsciiLower(trimmed);
    if (lower.empty()) continue;
    if (lower == "any") {
      out.push_back(MustPrefix("0.0.0.0/0"));
      out.push_back(MustPrefix("::/0"));
      continue;
    }
    if (lower == "local") {
      const auto& local = LocalRanges();
      out.insert(out.end(), local.begin(), local.end());
      continue;
    }
    if (trimmed.find('/') != std::string_view::npos) {
      auto prefix = ParsePrefix(trimmed);
      if (!prefix) return core::Fail(NotAnAddress(trimmed));
      out.push_back(prefix->Masked());
      continue;
    }
    auto addr = ParseAddr(trimmed);
    if (!addr) return core::Fail(NotAnAddress(trimmed));
    Addr a = addr->Unmap().WithoutZone();
    out.emplace_back(a, a.BitLen());
  }
  return out;
}

core::Result<Rules> ParseRules(const std::vector<std::string>& entries) {
  std::vector<std::string> allowed, excluded;
  for (const std::string& entry : entries) {
    std::string_view trimmed = core::TrimSpace(entry);
    if (trimmed.starts_with('!')) {
      excluded.emplace_back(trimmed.substr(1));
    } else {
      allowed.emplace_back(trimmed);
    }
  }
  Rules rules;
  // The allowed list is parsed first, so when both lists hold a bad entry, the error for the
  // allowed one is returned.
  rules.Allowed = TRY(Parse(allowed));
  rules.Excluded = TRY(Parse(excluded));
  return rules;
}

}  // namespace pellucine::netguard
