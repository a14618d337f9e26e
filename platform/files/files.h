#pragma once
// The installation's data folder (Documents, Library/Caches, tmp beneath it) and file helpers.

#include <cstdint>
#include <filesystem>
#include <functional>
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
// writeAtomically on the process's writer thread, so that the caller's
// thread never waits on the disk (the write ends with an fsync, which can take
// tens of milliseconds). Writes run in the order given; a later write of the
// same file replaces one that has not begun. `done`, if any, runs on the
// writer thread with the result. Pending writes are finished before the
// process exits.
void writeAtomicallyLater(const fs::path& p, std::string bytes, std::function<void(bool)> done = {});
// Waits until the writes queued for `p` so far are on disk; every file's when `p` is empty.
void waitForWrites(const fs::path& p = {});
// Starts the writer thread now: a program starts its threads before the
// GL driver's libraries load on another.
void startWriterThread();
bool removeRecursively(const fs::path& p);
bool move(const fs::path& from, const fs::path& to);
bool copy(const fs::path& from, const fs::path& to);
std::vector<std::string> list(const fs::path& dir);  // names, sorted
std::optional<uint64_t> size(const fs::path& p);
std::optional<double> modificationTime(const fs::path& p);  // seconds since 1970

}  // namespace platform::files
