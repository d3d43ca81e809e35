// Where a path lies among a library's folders: the "at or below" test, the
// root that holds a path and the stored-path range of a folder (cleaning is
// core::CleanPath).
// Pure text work on "/"-separated absolute paths; letter case is never folded.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellucine::library {

// The path relative to the folder, and whether the path lies at or below it.
// The path equal to the folder gives "" and true. When the plain test fails,
// both are compared again in Unicode normalisation form C, so that composed
// and decomposed spellings of the same name match.
std::pair<std::string, bool> Below(std::string_view folder, std::string_view path);

// Of the roots that hold the path, the longest (the earlier of two equally
// long); the first root when none holds it; empty when there are no roots.
std::string RootOf(const std::vector<std::string>& roots, std::string_view path);

// The half-open range [lower, upper) of every stored path below the folder:
// the cleaned folder followed by "/" and followed by "0".
std::pair<std::string, std::string> Range(std::string_view folder);

// Unicode normalisation forms; invalid UTF-8 is returned unchanged.
std::string NFC(std::string_view text);
std::string NFD(std::string_view text);

}  // namespace pellucine::library
