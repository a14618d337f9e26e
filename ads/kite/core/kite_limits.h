#pragma once
// Every bound AdKite puts on what it reads, keeps or waits for, in one place.
// The classes name them again where they use them; a new bound joins here.

#include <cstddef>

namespace kite::limits {

// An ad reply (the fetch of an ad URL): its body, the idle time-out of its
// connection, its total deadline, and the replies kept in the memory cache.
inline constexpr size_t kMaxAdReplyBytes = 1u << 20;
inline constexpr double kAdReplyIdleSeconds = 30;
inline constexpr double kAdReplyDeadlineSeconds = 60;
inline constexpr size_t kMaxCachedAdReplies = 25;
// The largest banner size (points) a reply header may ask for.
inline constexpr double kMaxAdSizePoints = 10000;
// Impression URLs, and click URLs, one reply may give (its redirects' headers
// counted with its own); the rest are dropped.
inline constexpr size_t kMaxReplyTrackingURLs = 16;
// The shortest interval between a banner's loads that a reply or a mediation
// configuration may ask for (a shorter one is raised to it), as the
// mediation's own refresh waits at least so long between its requests.
inline constexpr double kMinRefreshSeconds = 5;

// A download kept in the caches folder (the SDK script, pictures).
inline constexpr size_t kMaxCachedFileBytes = 4u << 20;
inline constexpr double kCachedFileIdleSeconds = 30;
inline constexpr double kCachedFileDeadlineSeconds = 90;

// The MRAID script answered to an ad page.
inline constexpr size_t kMaxMRAIDScriptBytes = 1u << 20;
inline constexpr double kMRAIDScriptIdleSeconds = 15;
inline constexpr double kMRAIDScriptDeadlineSeconds = 30;

// The SDK script: how long a load waits for its answer (unless the setting
// says otherwise), and how long a downloaded script is kept before it is
// fetched again.
inline constexpr double kScriptAnswerSeconds = 10;
inline constexpr double kScriptLifetimeSeconds = 3600;
// A script whose page failed or was stopped at a limit is dropped; the next
// download waits this long, twice as long after each bad script in a row, up
// to the longest wait.
inline constexpr double kScriptRetrySeconds = 60;
inline constexpr double kMaxScriptRetrySeconds = 3600;

// The store's metadata file read for the ad parameters.
inline constexpr size_t kMaxMetadataFileBytes = 1u << 20;

// JSON nesting read even when a caller asks for no depth limit.
inline constexpr unsigned kJSONHardDepthLimit = 1024;

// Page commands: the longest command URL read, and the most URLs one
// "canOpenURLs" asks about.
inline constexpr size_t kMaxCommandURLLength = 16 * 1024;
inline constexpr size_t kMaxCanOpenURLs = 64;

// A hand-over to another application waits this often, this long each, for
// click pings still running.
inline constexpr int kMaxTrackingWaits = 3;
inline constexpr double kTrackingWaitSeconds = 0.3;

// A mediated network's attempt when its configuration names no time-out.
inline constexpr double kNetworkAttemptSeconds = 10.0;

// A mediation configuration: the networks read from it (the rest are never
// tried), and the ping templates read from each of its lists.
inline constexpr size_t kMaxMediatedNetworks = 32;
inline constexpr size_t kMaxMediationPingTemplates = 8;
// The longest ping URL a filled template may give (a template repeating a
// long value's placeholder would otherwise grow without end).
inline constexpr size_t kMaxPingURLLength = 32 * 1024;

// Pings: how many run at once and how many may wait their turn (past that
// they are dropped), for the ad's own impression and click pings, and for
// those outside input asks for (a page's tracking commands, a mediation
// configuration's templates). Together they run no more than the loader's
// connections to one host (8), so outside input never holds one the ad's own
// pings need.
inline constexpr size_t kMaxAdPingsInFlight = 4;
inline constexpr size_t kMaxAdPingsWaiting = 64;
inline constexpr size_t kMaxOutsidePingsInFlight = 4;
inline constexpr size_t kMaxOutsidePingsWaiting = 64;

// A page's commands still at work for it (posted for a later turn, pings not
// yet ended); past this its commands are refused until some are done. The
// web view bounds what a page queues within a turn; this, across turns.
inline constexpr size_t kMaxPendingPageCommands = 16;

}  // namespace kite::limits
