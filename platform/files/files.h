#pragma once
// The installation's data folder (Documents, Library/Caches, tmp beneath it) and file helpers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform::files {

namespace fs = std::filesystem;

// The data folder: setDataDir(), else the "data-dir" setting ($BOWLING_DATA_DIR), else $XDG_DATA_HOME/bowling
// (~/.local/share/bowling). Created on first use with its standard subfolders.
fs::path dataDir();  // a copy: another thread may set a new folder
void setDataDir(const fs::path& dir);

fs::path documentsDir();
fs::path libraryDir();
fs::path cachesDir();  // Library/Caches
fs::path tmpDir();

bool exists(const fs::path& p);
bool isDirectory(const fs::path& p);
bool makeDirectories(const fs::path& p);
// A whole file read into memory has a cap: a larger one is not read at all.
inline constexpr size_t kMaxWholeFileBytes = 64u << 20;
enum class ReadFailure { None, Missing, TooLarge, Unreadable };
std::optional<Data> readFile(const fs::path& p, size_t maxBytes = kMaxWholeFileBytes, ReadFailure* why = nullptr);
std::optional<std::string> readText(const fs::path& p, size_t maxBytes = kMaxWholeFileBytes,
                                    ReadFailure* why = nullptr);
// Writes to a temporary file beside the target, then renames it over.
bool writeAtomically(const fs::path& p, const Data& data);
bool writeAtomically(const fs::path& p, std::string_view text);
// As writeAtomically, readable and writable by the owner only (mode 0600).
bool writePrivately(const fs::path& p, std::string_view text);
bool removeRecursively(const fs::path& p);
bool move(const fs::path& from, const fs::path& to);
bool copy(const fs::path& from, const fs::path& to);
std::vector<std::string> list(const fs::path& dir);  // names, sorted
std::optional<uint64_t> size(const fs::path& p);
std::optional<double> modificationTime(const fs::path& p);  // seconds since 1970

}  // namespace platform::files
