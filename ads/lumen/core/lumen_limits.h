#pragma once
// Every bound Lumen puts on what it reads, keeps or waits for, in one place.
// The classes name them again where they use them; a new bound joins here.

#include <cstddef>
#include <cstdint>

namespace lumen::limits {

// The store: a larger file is not read (the store is rebuilt) and the store
// does not grow past it; one value's size, how long a statement waits for a
// locked store, and the longest table or column name a page may use.
inline constexpr uint64_t kMaxStoreBytes = 64ull << 20;
inline constexpr int kMaxStoreValueBytes = 16 << 20;
inline constexpr int kStoreBusyMilliseconds = 2000;
inline constexpr size_t kMaxIdentifierLength = 64;

// A download (a client update, a page's file or package): its body, and the
// whole attempt's deadline when the caller gives none.
inline constexpr size_t kMaxDownloadBytes = 16u << 20;
inline constexpr double kDownloadAttemptSeconds = 300;

// Zip packages: the package file, one entry, all entries together, and the
// number of entries.
inline constexpr uint64_t kMaxPackageBytes = 64ull << 20;
inline constexpr uint64_t kMaxPackageEntryBytes = 32ull << 20;
inline constexpr uint64_t kMaxPackageTotalBytes = 64ull << 20;
inline constexpr uint64_t kMaxPackageEntries = 4096;

// A file read whole for a page or the driver, and the display script.
inline constexpr uint64_t kMaxReadFileBytes = 32ull << 20;
inline constexpr uintmax_t kMaxDisplayScriptBytes = 4u << 20;

// JSON: the largest text parsed, and the nesting read even when a caller
// asks for no depth limit.
inline constexpr size_t kMaxJSONTextBytes = 8u << 20;
inline constexpr unsigned kJSONHardDepthLimit = 512;

// A page's whole poll answer; larger is dropped unread.
inline constexpr size_t kMaxPollBytes = 8u << 20;

// A client version's length.
inline constexpr size_t kMaxClientVersionLength = 32;

// Sounds an ad keeps prepared at once (the oldest goes first).
inline constexpr size_t kMaxCachedSounds = 64;

// How long the full-screen window may stay marked busy with nothing on show.
inline constexpr double kFullScreenWatchdogSeconds = 30.0;

}  // namespace lumen::limits
