#pragma once
// The SDK's version text, as the request reports it ("kite-sdk-i-v6.1.4").

#include <string>

namespace kite {
const std::string& sdkVersion();
}
