#pragma once
// One batch of stored events of a session, sent as one sync request.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

struct KDSyncRequest {
  platform::Array events;  // {"name", "z"} dictionaries, oldest first
  std::vector<std::string> requestIds;
  bool lastBatch = false;
  std::string localSessionId;
  std::optional<std::string> serverSessionId;
  std::optional<platform::Date> sessionEnd;
  std::optional<platform::Date> sessionStart;
  std::optional<std::string> deviceData;
};
