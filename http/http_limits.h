#pragma once
// Bounds the HTTP client puts on what servers may make it keep. The classes
// name them again where they use them; a new bound joins here. (A request's
// own body caps and deadlines are its properties, with their defaults in
// GH_HTTPRequest.h.)

#include <cstddef>
#include <cstdint>

namespace gh_http::limits {

// Cookies set by answers, as browsers keep them (the least RFC 6265 asks of
// a client): at most this many for one domain and in all, the oldest going
// first, and none whose name and value together are longer.
inline constexpr size_t kMaxCookiesPerDomain = 50;
inline constexpr size_t kMaxCookies = 3000;
inline constexpr size_t kMaxCookieBytes = 4096;

// The download cache's permanent store: answers kept, and their bytes
// (headers and body); the least recently used go first.
inline constexpr size_t kMaxPermanentCacheEntries = 1000;
inline constexpr uint64_t kMaxPermanentCacheBytes = uint64_t{64} << 20;

}  // namespace gh_http::limits
