#pragma once
// SQLite drops a write-ahead log it cannot use without a word: an empty or
// cut-short one, a header that fails its check, or frames past the first that
// fail theirs. This reads a database's log before SQLite opens it, so the
// store can say what is about to be lost.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::storage {

// Why the database's "-wal" file will not be (wholly) taken; nothing when it
// is missing or sound. Frames left from an earlier use of the file and a last
// frame cut short by a crash are normal and not reported. Logs larger than
// `maxBytes` are checked only as far as that.
std::optional<std::string> writeAheadLogTrouble(const std::filesystem::path& database,
                                                uint64_t maxBytes = 64ull << 20);

// The same, for the log's bytes in memory.
std::optional<std::string> writeAheadLogTrouble(const unsigned char* data, size_t size);

}  // namespace platform::storage
