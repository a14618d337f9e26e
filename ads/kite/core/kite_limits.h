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

}  // namespace kite::limits
