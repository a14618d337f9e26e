// The engagement peer's form reader on any bytes: never crashes, and what it
// accepts sorts and pairs up its events without surprises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/peers/engagement_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto params = peers::EngagementPeer::readForm(text);
  const std::string sorted = peers::EngagementPeer::sortedQuery(text);
  if (sorted.size() != text.size()) std::abort();
  if (params) {
    if (!peers::EngagementPeer::readForm(sorted)) std::abort();
    peers::EngagementPeer::readEvents(*params);
  }
  return 0;
}
