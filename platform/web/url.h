#pragma once
// The web view reads URLs through the network layer's one URL module.

#include <string>
#include <string_view>

#include "platform/net/url.h"

namespace platform::web {

using platform::net::resolveURL;
using platform::net::urlScheme;

// A page's origin as scripts are held to it: "scheme://host[:port]" for http
// and https (lower case, the port only when it is not the scheme's), "file://" for every local
// file, and "null" for the rest (about:blank, data:, custom schemes), which is
// the same origin as nothing.
std::string pageOrigin(std::string_view url);

}  // namespace platform::web
