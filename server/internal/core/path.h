// Slash-separated path texts handled lexically, without asking the file
// system: cleaning, the last element and joining.
#pragma once

#include <string>
#include <string_view>

namespace pellucine::core {

// The shortest path naming the same place by lexical processing alone: doubled
// separators, "." elements and ".." elements after a name are removed, a
// rooted ".." is dropped, leading ".." elements of a relative path are kept,
// a trailing separator goes (except for "/"); the empty path is ".".
std::string CleanPath(std::string_view path);

// The last element, trailing separators ignored ("a/b/" gives "b"); "/" stays
// "/" and the empty path gives "".
std::string_view BaseName(std::string_view path);

// dir and name joined by one separator and cleaned; an empty dir gives the
// cleaned name, an empty name the cleaned dir.
std::string JoinPath(std::string_view dir, std::string_view name);

// An entry of a clean folder, without cleaning: dir, one separator, name
// ("/" and "" give "/name").
std::string ChildPath(std::string_view dir, std::string_view name);

}  // namespace pellucine::core
