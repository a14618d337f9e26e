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

// The content folder (ads, and what pages write and unpack into it): its
// files' bytes and its files and folders together; a write or an unpacking
// past either fails.
inline constexpr uint64_t kMaxContentBytes = 256ull << 20;
inline constexpr uint64_t kMaxContentEntries = 8192;

// A file read whole for a page or the driver, and the display script.
inline constexpr uint64_t kMaxReadFileBytes = 32ull << 20;
inline constexpr uintmax_t kMaxDisplayScriptBytes = 4u << 20;

// JSON: the largest text parsed, and the nesting read even when a caller
// asks for no depth limit.
inline constexpr size_t kMaxJSONTextBytes = 8u << 20;
inline constexpr unsigned kJSONHardDepthLimit = 512;

// A page's whole poll answer; larger is dropped unread.
inline constexpr size_t kMaxPollBytes = 8u << 20;

// A page's commands: queued in the page (past it the page's own queue refuses
// them), run from one poll (the rest are refused), statements held for the
// page while it loads, and commands of one page waiting on the workers (SQL,
// settings, file writes, unzips).
inline constexpr size_t kMaxPageQueuedCommands = 500;
inline constexpr size_t kMaxCommandsPerPoll = 1000;
inline constexpr size_t kMaxPendingPageStatements = 500;
inline constexpr size_t kMaxPageWorkerCommands = 32;
// Downloads and pings one page may have under way at once.
inline constexpr size_t kMaxPageDownloads = 8;
inline constexpr size_t kMaxPagePings = 16;
// Log lines about one page (its dropped and refused commands): a burst,
// refilled at a steady rate.
inline constexpr double kPageLogBurst = 100;
inline constexpr double kPageLogLinesPerSecond = 1;

// A page's SQL statement: the rows and bytes of its answer, and how long it
// may run on the clock; past any of them the statement stops, the store is
// free again and the page is answered an error.
inline constexpr size_t kMaxPageSqlRows = 10000;
inline constexpr size_t kMaxPageSqlResultBytes = 1u << 20;
inline constexpr double kPageSqlSeconds = 1.0;

// Quit: how long (real time) it waits for a worker to finish the command it
// runs before it lets the thread go.
inline constexpr double kWorkerQuitSeconds = 1.0;

// Object handles one page's BridgeCocoa may hold, and the longest text a call
// may make (its result is refused past it).
inline constexpr size_t kMaxBridgedHandles = 1024;
inline constexpr size_t kMaxBridgedTextBytes = 64u << 10;

// Slot names waiting for a fetch.
inline constexpr size_t kMaxFetchQueueLength = 64;

// A client version's length.
inline constexpr size_t kMaxClientVersionLength = 32;

// Sounds an ad keeps prepared at once (the oldest goes first), and their
// decoded bytes together (a sound that does not fit is not loaded).
inline constexpr size_t kMaxCachedSounds = 64;
inline constexpr size_t kMaxSoundBytes = 64u << 20;
// Sounds one page may have decoded in all (each preload or play of a sound
// not in yet is one); past it the page's sound commands for new sounds are refused.
inline constexpr size_t kMaxPageSoundLoads = 128;

// How long the full-screen window may stay marked busy with nothing on show.
inline constexpr double kFullScreenWatchdogSeconds = 30.0;

}  // namespace lumen::limits
