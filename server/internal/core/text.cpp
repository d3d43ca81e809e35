/*
 * Text helpers built on a strict UTF-8 decoder, which feeds quoting, repair, the control and
 * format check, and Unicode white-space trimming and splitting. ASCII folding, joining and
 * percent-encoding work byte by byte. Durations are formatted from and parsed into integer
 * nanoseconds. No state is kept: each function returns a new string or a view into its input.
 */
#include "core/text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace pellucine::core {

namespace {

// Decodes one UTF-8 sequence; returns its length or 0 when invalid.
int DecodeRune(std::string_view s, size_t i, char32_t& r) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    r = c;
    return 1;
  }
  int n;
  char32_t min;
  // A lead byte 110xxxxx starts a 2-byte sequence with 5 payload bits, 1110xxxx a 3-byte one with
  // 4, and 11110xxx a 4-byte one with 3. A continuation byte 10xxxxxx, or any byte 0xF8 or above,
  // is refused as a lead.
  if ((c & 0xE0) == 0xC0) {
    n = 2, r = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, r = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, r = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of s is invalid rather than read past the end.
  if (i + n > s.size()) return 0;
  for (int k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(i + k) & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it is refused.
  // Surrogates and values above 0x10FFFF are refused too.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  return n;
}

// Counts as non-printing the C0 and C1 controls, DEL, the soft hyphen, U+2028 to U+202E, U+2060 to
// U+206F, U+FEFF, private use, U+FFF9 to U+FFFB, and any code point whose low 16 bits are FFFE or
// FFFF. Everything else counts as printable.
bool IsPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0x9F) return false;  // C1 controls
  if (r == 0xAD) return false;                // soft hyphen
  if (r >= 0x2028 && r <= 0x202E) return false;
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;
  return true;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    int n = DecodeRune(s, i, r);
    // An invalid byte is written as \xNN and decoding resumes at the next byte, so one bad lead
    // byte never swallows the bytes after it.
    if (n == 0) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      ++i;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (IsPrintable(r)) {
          out.append(s.substr(i, n));
        } else if (r < 0x80) {
          out += "\\x";
          out.push_back(kHex[r >> 4]);
          out.push_back(kHex[r & 15]);
        } else if (r < 0x10000) {
          out += "\\u";
          for (int sh = 12; sh >= 0; sh -= 4) out.push_back(kHex[(r >> sh) & 15]);
        } else {
          out += "\\U";
          for (int sh = 28; sh >= 0; sh -= 4) out.push_back(kHex[(r >> sh) & 15]);
        }
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Only A to Z are folded. Strings of different lengths never match, and non-ASCII bytes must be
// equal.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string PercentEncode(std::string_view s) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kUpperHex[c >> 4]);
      out.push_back(kUpperHex[c & 15]);
    }
  }
  return out;
}

namespace {

// Unicode's format characters (category Cf).
bool IsFormat(char32_t r) {
  // Closed intervals, checked in order. A code point is a format character when it lies in any of
  // them.
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
      {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (auto [lo, hi] : kRanges)
    if (r >= lo && r <= hi) return true;
  return false;
}

}  // namespace

bool HasControlOrFormat(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    int n = DecodeRune(s, i, r);
    if (n == 0) return true;
    // C0 controls, DEL and C1 controls are refused along with format characters. An invalid
    // sequence anywhere refuses the whole string at once.
    if (r < 0x20 || (r >= 0x7F && r <= 0x9F) || IsFormat(r)) return true;
    i += n;
  }
  return false;
}

std::string ValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    int n = DecodeRune(s, i, r);
    if (n == 0) {
      // Each invalid byte gets its own U+FFFD, so a 3-byte sequence cut to two bytes (E2 80)
      // yields two replacements.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

// Writes v/10^prec with trailing zeros (and a bare point) dropped.
void AppendFraction(std::string& out, uint64_t v, int prec) {
  std::string frac;
  bool print = false;
  // Digits are taken from the low end, and print turns on at the first non-zero digit, so trailing
  // zeros are dropped while inner zeros are kept. For v=1500 and prec=3, the result is "1.5".
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  out += std::to_string(v);
  if (print) {
    out.push_back('.');
    out += frac;
  }
}

}  // namespace

std::string FormatDuration(Duration d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  bool neg = ns < 0;
  // Negating through ns+1 keeps the minimum int64 from overflowing. Its magnitude fits in uint64
  // but not in int64.
  uint64_t u = neg ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  std::string out;
  if (u < 1000000000ULL) {
    // Below a second: the largest unit that keeps an integer part.
    if (u < 1000ULL) {
      out = std::to_string(u) + "ns";
    } else if (u < 1000000ULL) {
      AppendFraction(out, u, 3);
      out += "\xC2\xB5s";
    } else {
      AppendFraction(out, u, 6);
      out += "ms";
    }
  } else {
    uint64_t secs = u / 1000000000ULL;
    uint64_t frac = u % 1000000000ULL;
    // Hours are not wrapped into days: 26h3s gives h=26, m=0 and s=3, written "26h0m3s". Minutes
    // are printed whenever hours are.
    uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
    if (h > 0) out += std::to_string(h) + "h";
    if (h > 0 || m > 0) out += std::to_string(m) + "m";
    // Whole seconds and the sub-second rest form one nanosecond count: 5m0.1s has s=0 and
    // frac=100000000, which prints "0.1".
    AppendFraction(out, s * 1000000000ULL + frac, 9);
    out += "s";
  }
  if (neg) out.insert(out.begin(), '-');
  return out;
}

Result<Duration> ParseDuration(std::string_view text) {
  auto invalid = [&] { return Fail(kInvalid, "time: invalid duration " + Quote(text)); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare "0", signed or not, is the only number allowed without a unit. "10" fails as a missing
  // unit.
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  long double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    long double value = 0;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + (s[i] - '0');
      ++i;
      digits = true;
    }
    // The fraction needs no leading digits, but some digit must appear. ".5s" is accepted, while
    // ".s" is invalid.
    if (i < s.size() && s[i] == '.') {
      ++i;
      long double scale = 0.1L;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value += (s[i] - '0') * scale;
        scale /= 10;
        ++i;
        digits = true;
      }
    }
    if (!digits) return invalid();
    // The unit is every byte up to the next digit or '.'. So "1h2m" reads as 1 "h" and then 2 "m",
    // and "5 m" fails because the space stays in the unit " m".
    size_t u = i;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    std::string_view unit = s.substr(i, u - i);
    long double mult;
    if (unit == "ns") mult = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") mult = 1e3L;
    else if (unit == "ms") mult = 1e6L;
    else if (unit == "s") mult = 1e9L;
    else if (unit == "m") mult = 60e9L;
    else if (unit == "h") mult = 3600e9L;
    else if (unit.empty()) return Fail(kInvalid, "time: missing unit in duration " + Quote(text));
    else return Fail(kInvalid, "time: unknown unit " + Quote(unit) + " in duration " + Quote(text));
    // Components are summed in nanoseconds: "1.5h" adds 1.5 × 3600e9 = 5.4e12.
    total += value * mult;
    // The total is checked against the int64 range after each component, so an oversized duration
    // is reported as invalid.
    if (total > static_cast<long double>(std::numeric_limits<int64_t>::max())) return invalid();
    s.remove_prefix(u);
  }
  // Rounding to the nearest nanosecond absorbs the binary error of decimal fractions such as 0.1.
  auto ns = static_cast<int64_t>(std::llround(total));
  return Duration(neg ? -ns : ns);
}

bool IsSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
}

std::string_view Trim(std::string_view s, std::string_view cutset) {
  size_t start = s.find_first_not_of(cutset);
  // When every byte is in cutset, the result is empty instead of a view starting at npos.
  if (start == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(cutset);
  return s.substr(start, end - start + 1);
}

std::string_view TrimLeft(std::string_view s, std::string_view cutset) {
  size_t start = s.find_first_not_of(cutset);
  if (start == std::string_view::npos) return {};
  return s.substr(start);
}

namespace {

// The length of the Unicode white-space character s starts with, or 0.
size_t SpaceAt(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view seq : {"\u0085", "\u00a0", "\u1680", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"}) {
    if (s.starts_with(seq)) return seq.size();
  }
  // U+2000..U+200A: E2 80 80..8A
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A) {
    return 3;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (size_t n = SpaceAt(s)) s.remove_prefix(n);
  // Trailing space is found by trying the last 1, 2 and 3 bytes as one whole character. An
  // ideographic space (E3 80 80) at the end matches only at n=3, because neither its last byte nor
  // its last two bytes are a space.
  for (bool more = true; more && !s.empty();) {
    more = false;
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (SpaceAt(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        more = true;
        break;
      }
    }
  }
  return s;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0, i = 0;
  while (i < s.size()) {
    // A non-space byte advances by one, so a multi-byte character that is not space stays inside
    // its field. Each run of space closes the current field only when that field is non-empty.
    if (size_t n = SpaceAt(s.substr(i))) {
      if (i > start) out.push_back(s.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

}  // namespace pellucine::core
