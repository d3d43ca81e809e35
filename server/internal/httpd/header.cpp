/*
 * Stores header fields as an ordered list of name and value pairs and looks names up by ASCII
 * case-folded comparison, so each lookup scans every field. Set deletes all matching fields and
 * appends one, so a replaced field moves to the end. Add keeps duplicates, and Values returns them
 * in insertion order.
 */
#include "httpd/header.h"

#include "core/text.h"

#include <algorithm>
#include <cctype>

namespace pellucine::httpd {

bool EqualFold(std::string_view a, std::string_view b) { return core::EqualFoldASCII(a, b); }

std::string Header::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (EqualFold(k, name)) return v;
  }
  return {};
}

bool Header::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return EqualFold(f.first, name); });
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (EqualFold(k, name)) out.push_back(v);
  }
  return out;
}

void Header::Set(std::string_view name, std::string_view value) {
  Del(name);
  Add(name, value);
}

void Header::Add(std::string_view name, std::string_view value) {
  // Header injection guard: a field value never carries a line break.
  std::string v(value);
  // Carriage return and line feed become spaces, so "a\r\nb" is stored as "a  b" and each
  // serialized field stays on one line.
  std::replace_if(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  fields_.emplace_back(std::string(name), std::move(v));
}

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFold(f.first, name); });
}

}  // namespace pellucine::httpd
