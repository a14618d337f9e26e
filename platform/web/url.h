#pragma once
// The web view reads URLs through the network layer's one URL module.

#include "platform/net/url.h"

namespace platform::web {

using platform::net::resolveURL;
using platform::net::urlScheme;

}  // namespace platform::web
