#pragma once
// The integer lists of the bundle (".txt", comma-separated, one record a line).

#include <filesystem>

namespace bundle_gen {

inline constexpr int kMovieCount = 11;
extern const char* const kMovieNames[kMovieCount];

// Writes every list into `dir`; the cast's pictures must already be there.
void writeLists(const std::filesystem::path& dir);

}  // namespace bundle_gen
