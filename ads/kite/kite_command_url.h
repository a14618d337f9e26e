#pragma once
// The SDK's command URLs ("kmsg://<any host>/<name>?<query>" and the few
// "adkite" hosts): their name and parameters. Until the ad web view reads
// every command, this is the reader the script page and the ad page share.

#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace kite {

struct Command {
  std::string name;
  // Null for "close"; otherwise the decoded query (keys keep their case).
  platform::Value parameters;
};

// True for the schemes "kmsg" and "adkite" (compared exactly).
bool isNotificationURL(const std::string& url);
// The command, or nullopt when the URL is none (another scheme, an "adkite"
// host the SDK does not know, a "kmsg" URL without a path).
std::optional<Command> parseCommandURL(const std::string& url);

}  // namespace kite
