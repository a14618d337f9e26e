#pragma once
// Shared by the libcurl users of this folder.

#include <curl/curl.h>

namespace platform::net::detail {

void initCurlOnce();
// The URL error code for a libcurl failure.
long urlErrorCodeFor(CURLcode rc);

}  // namespace platform::net::detail
