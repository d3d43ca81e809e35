// Address classes and the network rules of the configuration: where a client
// connects from ("local", "tailnet" or "remote"), and the parser of the
// address lists that name trusted proxies and admin networks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pellucine::netguard {

// An IPv4 or IPv6 address; an IPv6 address may carry a zone (the interface
// name after "%"). A default-constructed Addr is the invalid address, which
// stands for no address at all.
class Addr {
 public:
  Addr() = default;
  static Addr V4(const std::array<uint8_t, 4>& bytes);
  static Addr V6(const std::array<uint8_t, 16>& bytes, std::string zone = "");

  bool IsValid() const { return family_ != Family::kNone; }
  bool Is4() const { return family_ == Family::kV4; }
  bool Is6() const { return family_ == Family::kV6; }
  // An IPv6 address of the form ::ffff:a.b.c.d.
  bool Is4In6() const;
  // 32 for IPv4, 128 for IPv6, 0 for the invalid address.
  int BitLen() const;
  const std::string& Zone() const { return zone_; }
  // The address bytes: 4 for IPv4, 16 for IPv6 (empty when invalid).
  std::vector<uint8_t> Bytes() const;

  // ::ffff:a.b.c.d becomes a.b.c.d (zone dropped); any other address is returned as is.
  Addr Unmap() const;
  Addr WithoutZone() const;

  // The standard text form; "invalid IP" for the invalid address.
  std::string String() const;

  friend bool operator==(const Addr&, const Addr&) = default;

 private:
  enum class Family : uint8_t { kNone, kV4, kV6 };
  Family family_ = Family::kNone;
  std::array<uint8_t, 16> bytes_{};  // IPv4 uses the first four
  std::string zone_;
};

// Reads an IPv4 address (four decimal parts, none with a leading zero) or an
// IPv6 address in any of its usual forms, with an optional zone.
std::optional<Addr> ParseAddr(std::string_view text);

// An address of one family with a prefix length. Ranges made by Parse are
// always masked (host bits cleared).
class Prefix {
 public:
  Prefix() = default;
  Prefix(Addr addr, int bits) : addr_(std::move(addr)), bits_(bits) {}

  const Addr& addr() const { return addr_; }
  int bits() const { return bits_; }
  bool IsValid() const { return addr_.IsValid() && addr_.Zone().empty() && bits_ >= 0 && bits_ <= addr_.BitLen(); }

  // The same range with its host bits cleared.
  Prefix Masked() const;
  // True when both are valid, of the same family, the address has no zone and
  // the first bits() bits agree. IPv4-mapped addresses are not unmapped here.
  bool Contains(const Addr& a) const;
  // "192.168.0.0/16", "fc00::/7".
  std::string String() const;

  friend bool operator==(const Prefix&, const Prefix&) = default;

 private:
  Addr addr_;
  int bits_ = -1;
};

// Reads "address/length" (no zone, no leading zeros in the length). The range
// is returned as written, not masked.
std::optional<Prefix> ParsePrefix(std::string_view text);

// The home-network ranges: loopback, private, link-local and shared address space.
const std::vector<Prefix>& LocalRanges();
// The ranges a tailnet hands out; both also lie inside the local ranges.
const std::vector<Prefix>& TailnetRanges();

// "tailnet", "local" or "remote" for a client address; the invalid address is
// "remote". IPv4-mapped IPv6 addresses are classified as IPv4. Never fails.
std::string Classify(const Addr& addr);

// Splits a comma-separated environment value. An empty or blank text gives no
// entries; otherwise the parts are returned untrimmed, empty ones included.
std::vector<std::string> SplitList(std::string_view text);

// Parses a list of network entries: an address, a CIDR range, "any" or
// "local" (any case). Entries are trimmed and empty ones skipped; a leading
// "!" is refused. The first bad entry ends the parse with its error.
core::Result<std::vector<Prefix>> Parse(const std::vector<std::string>& entries);

// The allowed and excluded ranges of an admin-network list.
struct Rules {
  std::vector<Prefix> Allowed;
  std::vector<Prefix> Excluded;
};

// Like Parse, but an entry beginning with "!" excludes what follows it.
core::Result<Rules> ParseRules(const std::vector<std::string>& entries);

}  // namespace pellucine::netguard
